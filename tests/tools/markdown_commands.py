"""The commands and links of Markdown files, for docs_commands_test.sh.

Usage: markdown_commands.py OUT_DIR FILE.md...

Every fenced block must name its language: sh (commands to paste), console
(a "$ " line is a command, the lines after it what it prints on standard
output), or text (anything else). An HTML comment on the last non-blank line
before the fence marks the block: <!-- not tested: WHY --> leaves it out,
<!-- expect exit N --> expects that exit code instead of 0.

For each command to run, in the files' order, OUT_DIR gets N.sh (the
command), N.out for a console command (what it must print), and a line
"N<TAB>FILE<TAB>LINE<TAB>CODE<TAB>KIND" in OUT_DIR/manifest. Every relative
link, and every #anchor in it, must lead to a file and a heading that exist;
each fault is printed on standard error, and the exit status is 1 if any.
"""
import os
import re
import sys

LANGUAGES = {"sh", "console", "text"}
FENCE = re.compile(r"^( *)```(.*)$")
MARK = re.compile(r"^\s*<!--\s*(not tested:.*|expect exit (\d+))\s*-->\s*$")
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def blocks_of(lines):
    """(line number of the fence, language, mark line, content lines)."""
    at = 0
    while at < len(lines):
        opening = FENCE.match(lines[at])
        if not opening:
            at += 1
            continue
        indent, language = len(opening.group(1)), opening.group(2).strip()
        before = next((line for line in reversed(lines[:at]) if line.strip()), "")
        fence_line, content, at = at + 1, [], at + 1
        while at < len(lines) and not re.match(r"^ *```\s*$", lines[at]):
            content.append(lines[at][indent:] if lines[at][:indent].strip() == "" else lines[at])
            at += 1
        yield fence_line, language, before, content
        at += 1


def slug(heading):
    """The anchor that GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def prose_of(lines):
    """The lines outside fenced blocks, with their numbers."""
    inside = False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield number, line


def anchors_of(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    seen, anchors = {}, set()
    for _, line in prose_of(lines):
        heading = re.match(r"^#{1,6} (.*)$", line)
        if heading:
            base = slug(heading.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            anchors.add(base if count == 0 else f"{base}-{count}")
    return anchors


def main(out_dir, paths):
    faults = []
    manifest = []
    for path in paths:
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
        for where, language, before, content in blocks_of(lines):
            if language not in LANGUAGES:
                faults.append(f"{path}:{where}: a fenced block of language {language!r}, "
                              f"not one of {sorted(LANGUAGES)}")
                continue
            mark = MARK.match(before)
            if language == "text" or (mark and mark.group(1).startswith("not tested")):
                continue
            code = int(mark.group(2)) if mark else 0
            if language == "sh":
                manifest.append((path, where, code, "sh", "\n".join(content) + "\n", None))
                continue
            command, shown = None, []
            for offset, line in enumerate(content + ["$ "], 1):
                if line.startswith("$ "):
                    if command is not None:
                        output = "".join(text + "\n" for text in shown)
                        manifest.append((path, command_line, code, "console", command + "\n",
                                         output))
                    command, command_line, shown = line[2:], where + offset, []
                elif command is None:
                    faults.append(f"{path}:{where}: console output before its first command")
                else:
                    shown.append(line)
        for number, line in prose_of(lines):
            # Inline code shows links as text.
            for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
                if re.match(r"^[a-z]+:", target):
                    continue
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                if not os.path.exists(linked):
                    faults.append(f"{path}:{number}: link to {target}: no such file")
                elif anchor and (not linked.endswith(".md") or anchor not in anchors_of(linked)):
                    faults.append(f"{path}:{number}: link to {target}: no such heading")
    with open(os.path.join(out_dir, "manifest"), "w", encoding="utf-8") as listing:
        for number, (path, where, code, kind, command, output) in enumerate(manifest, 1):
            with open(os.path.join(out_dir, f"{number}.sh"), "w", encoding="utf-8") as file:
                file.write(command)
            if output is not None:
                with open(os.path.join(out_dir, f"{number}.out"), "w", encoding="utf-8") as file:
                    file.write(output)
            listing.write(f"{number}\t{path}\t{where}\t{code}\t{kind}\n")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))

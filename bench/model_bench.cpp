// Runs a loop that polls the cassette input as a fast loader does, 7 cycles
// a poll, over a whole WAV on the test model, and prints how fast the model
// goes: simulated seconds and cycles, edges seen, wall seconds (reading the
// WAV included).
// Usage: model_bench WAV [6502|65C02]
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/model/apple2_run.h"

using namespace model;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: model_bench WAV [6502|65C02]\n");
        return 1;
    }
    const auto begin = std::chrono::steady_clock::now();
    WavRead wav = readWav(argv[1]);
    if (!wav.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], wav.error.c_str());
        return 1;
    }
    const CpuTiming timing =
        argc > 2 && std::strcmp(argv[2], "65C02") == 0 ? CpuTiming::Cmos65C02 : CpuTiming::Nmos6502;
    TapeInput tape(std::move(wav.signal), TapeOptions{});
    Apple2 machine(timing);
    machine.fillAsMonitor(1);
    // 0300: LDA $C060; EOR $08; BPL 0300; EOR $08; STA $08; INC $06;
    //       BNE 0300; INC $07; BNE 0300; INC $09; JMP 0300
    const uint8_t loop[] = {0xAD, 0x60, 0xC0, 0x45, 0x08, 0x10, 0xF9, 0x45, 0x08, 0x85, 0x08, 0xE6,
                            0x06, 0xD0, 0xF1, 0xE6, 0x07, 0xD0, 0xED, 0xE6, 0x09, 0x4C, 0x00, 0x03};
    machine.place(0x0300, loop);
    const uint8_t count[] = {0, 0, 0, 0};  // $06, $07, last value, $09
    machine.place(0x06, count);
    CassetteInput input(tape, machine.clock);
    machine.attach({0xC060, 0xC060}, input);
    const uint64_t cycles = cycleAtSeconds(machine.clock, tape.durationSeconds());
    const RunResult result = machine.call(0x0300, 0, cycles);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf(
        "%s: %.1f s simulated, %llu cycles, %d edges, %.2f s wall, %.1f M cycles/s, "
        "%s\n",
        argv[1], tape.durationSeconds(), static_cast<unsigned long long>(result.cycle),
        machine.memory[0x06] | machine.memory[0x07] << 8 | machine.memory[0x09] << 16, wall,
        result.cycle / wall / 1e6,
        result.end == RunEnd::Timeout ? "ran to the end" : "stopped early");
    return 0;
}

; hello.s - prints a greeting on the Apple II screen and returns to the
; monitor. A small program to try tapecast with.
;
; Load address $0300, in page 3, which neither the monitor nor BASIC uses
; below the vectors at $03D0, so a BASIC program in memory survives it.
; Length 38 bytes ($26), so the program ends at $0325.
;
; At the Apple II monitor's prompt (CALL -151 from BASIC)
;   0300.0325R    reads the block from the cassette input. Type it, press
;                 RETURN, and only then start the playback. The Apple II
;                 lets 3.43 to 3.76 s of tone pass before it looks for the
;                 sync, so RETURN pressed later than about 1.3 s into the
;                 tone misses it, and the machine hangs (no beep, no prompt,
;                 no cursor) until RESET.
;   300G          runs it; it prints the greeting and returns to the prompt
;
; Built with xa65 (xa -o hello.bin hello.s); hello.bin holds the program's
; bytes only, without a load address. Comments here avoid the colon, which
; xa takes for a statement separator.

COUT    = $FDED         ; monitor routine, prints the character in A

        * = $0300

        ldx #0
next    lda message,x
        beq done
        ora #$80        ; the screen shows high-bit ASCII as normal text
        jsr COUT        ; keeps X
        inx
        bne next
done    rts

message .byt "HELLO FROM TAPECAST!", $0D, 0

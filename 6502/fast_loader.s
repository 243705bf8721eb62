; The fast loader. tapecast records it at ROM speed ahead of the fast part,
; which it reads. Assemble with
;   xa -o fast_loader_814.bin fast_loader.s
; It runs at $0814 for both starts. From the monitor the typed line reads it
; there and calls it (814.A0ER 814G). After Applesoft's LOAD, the program
; block's line 10 POKE 214,0 and CALL 2068 runs it. It is larger than
; $0300-$03CF, so segments may use $0400-$07FF and the memory from the byte
; after LOAD's program block (LOADEND) to $BFFF, with either start.
;
; The fast part. Every bit is one full cycle, a half-sine up then one down,
; 90 us for a 0 and 160 us for a 1 (92 and 163 cycles at 1.0205 MHz). Bytes
; go most significant bit first. A record is a gap of 1 bits, a 0 (the
; sync), its bytes and its check s1, s2 (from $5A, $A5, s1 += b, s2 += s1).
; Each segment K of M is a header record [K M addr len] then its data
; record; the end record is [0 M go mode 0].
;
; How bits are measured. A bit is the time from one rising edge of the
; comparator to the next (falling edges with an inverted signal), a full
; cycle, so a shift in DC that the coupling gives moves both of its edges
; alike. The two poll loops, WLOW (wait while high) and WHIGH (wait while
; low), take 9 cycles a poll, 8 across the change from one to the other, and
; both count in X. The first poll after an edge is seen comes 26 cycles after
; the poll that saw it, or 26 + 9 k cycles with X preset to k, so the time
; between the two polls that see two edges is always 9 X + 16 cycles.
; Only instructions whose cycles are the same on the 6502 and the 65C02 are
; used in timed paths (implied, immediate, zero page, absolute, BIT, the
; branches, JMP absolute, STA (zp),Y), and every timed path sits in page $08,
; so no branch crosses a page and the handlers share JMPOP's high byte.
;
; Thresholds, their margins and the budget, in cycles of the 1.0205 MHz mean
; clock; the tape runs up to 3 % fast or slow, a PAL machine 0.5 % slow.
;   Bits. A 1 when X >= 13, the boundary between 124 and 133 cycles, at
;   128.5, above the middle, since noise stretches a 0 that meets a 1's
;   gentler edge more than it shortens a 1. A 0 lasts at most 91.8 x 1.03 = 94.6 cycles (tape 3 % slow), a 1
;   at least 163.3 / 1.03 x 0.995 = 157.8 (3 % fast on a PAL machine). The
;   polls see each edge 0-9 cycles late, so a measured 0 is under 103.6 and
;   a measured 1 over 148.8, 24.9 and 20.3 cycles from 128.5. Against that,
;   resampling 44100 <-> 48000 and the written samples' zero crossings
;   (under 3.6 us an edge by lines between samples, 4 cycles a bit), comparator hysteresis of 3 % at a
;   10 % level (an edge lags 0.048 of its half, under 2 cycles from one
;   rising edge to the next), the coupling of 20-200 Hz on mixed bytes (both
;   edges of a cycle move together, under 6 cycles from cycle to cycle),
;   noise at 20 dB SNR (under 2 cycles). Worst case with every item at once,
;   24.9 - 4 - 2 - 6 - 2 = 10.9 cycles for a 0, 6.3 for a 1.
;   Halves, at each sync (the polarity). A half is long when the input has
;   not changed when sampled 56-64 cycles after its edge (7-cycle polls see
;   it 0-7 late, 1 more while counting). A short half lasts at most
;   45.9 x 1.03 = 47.3 cycles, a long one at least 81.6 / 1.03 x 0.995 =
;   78.9, margins 8.7 and 14.9 cycles, the short one the smaller since
;   noise that makes the comparator chatter at an edge sees it late, which
;   shortens the long half after it. Against that, resampling and zero
;   crossings 1, hysteresis where 80 us halves meet 45 us ones 2, the
;   coupling 3 (the gap is DC-free), noise 2 (one sigma at 20 dB). Worst case
;   8.7 - 8 = 0.7 cycles for a short half, 6.9 for a long one.
;   Polls after a byte. The first poll after the edge that ends a byte
;   comes at most 71 cycles after it (at a page's end), and the next
;   rising edge at least 88.7 - 9 = 79.7 cycles after the poll that saw the
;   last, 8.7 cycles to spare, less 6 for the coupling and 2 for noise, 0.7.
;
; Zero page. Writes only $06-$09, $3C-$43, $EB-$EF and $FA, which the
; monitor and BASIC leave free. The header record lands at $3E-$43.
; On an error, SETVID and SETKBD if a segment reached $9600, a beep, the
; line ERR K (the segment, in hex) through COUT1, and the monitor's command
; loop at $FF69. When all is in, SETVID and SETKBD in that case too, then
; JMP to go, or RTS as G and CALL expect.

TAPEIN  = $C060
COUT1   = $FDF0
BELL    = $FF3A
SETVID  = $FE93
SETKBD  = $FE89
MONZ    = $FF69

S1      = $06           ; the running check
S2      = $07
FIRSTY  = $08           ; the record's first Y
KEXP    = $09           ; the segment expected next, 1 to M
PTR     = $3C           ; where the record's bytes go, less the first Y
HK      = $3E           ; the header record, K, M, address, length
HM      = $3F
ADDR    = $40           ; also go, in the end record
LEN     = $42           ; also the mode, in the end record
PAGES   = $EB           ; pages of Y left in the record
R1      = $EC           ; the first check byte as received
DOSF    = $ED           ; not 0 once a segment reached $9600
ENDLO   = $EE           ; a segment's end, exclusive
ENDHI   = $EF
SEGS    = $FA           ; M

        * = $0814

ENTRY   cld
        sei
        jmp MAIN

; The gap and the sync, whose first half also gives the polarity. Halves are
; timed one by one, the input sampled 57-64 cycles after each edge (7-cycle
; polls see it). 64 long halves in a row (32 cycles of 1 bits), then a short
; one, the sync's first half, high when the signal is as written. Y counts
; the long halves, up to 64.
GAP     ldy #0
        bit TAPEIN
        bmi HW1
        bpl HW2
HALFHI  cpy #64         ; 2   from the poll that saw the rise, 2 + 3 to here
        bcs HC1         ; 3, or 2 and 2 more while counting
        iny
HC1     ldx #7          ; 2   12 (13 while counting)
        nop             ; 6 (pad) 18
        nop
        nop
HD1     dex             ; 34  52
        bne HD1
        bit TAPEIN      ; 4   the sample, at 56 (57)
        bpl SHORTHI     ; fell already, a short high half
HW1     bit TAPEIN      ; 4   7 cycles a poll
        bmi HW1         ; 3
HALFLO  cpy #64         ; 2   from the poll that saw the fall, 2 to here
        bcs HC2         ; 3, or 4
        iny
HC2     ldx #7          ; 2   9 (10)
        bit FIRSTY      ; 9 (pad) 18 (19)
        bit FIRSTY
        bit FIRSTY
HD2     dex             ; 34  52
        bne HD2
        bit TAPEIN      ; 4   the sample, at 56 (57)
        bmi SHORTLO     ; rose already, a short low half
HW2     bit TAPEIN      ; 4   7 cycles a poll
        bpl HW2         ; 3
        bmi HALFHI      ; 3
SHORTHI cpy #64         ; too few long halves before it, not the sync
        ldy #0
        bcc HW2
        lda #$30        ; BMI and BPL, edges as written
SYNCHI  bit TAPEIN      ; the sync's end, a rise, cycle 0
        bpl SYNCHI      ; 2
        bit FIRSTY      ; 3 (pad) 5
PADLO   nop             ; 13 (pad) 18
        nop
        bit FIRSTY
        bit FIRSTY
        bit FIRSTY
        sta P1          ; 4   22
        eor #$20        ; 2   24
        sta P2          ; 4   28
        ldy FIRSTY      ; 3   31
        lda #1          ; 2   33
        ldx #2          ; 2   35
        jmp WLOW        ; 3   38, first poll at 44 = 26 + 2 x 9
SHORTLO cpy #64
        ldy #0
        bcc HW1
        lda #$10        ; BPL and BMI, edges inverted
SYNCLO  bit TAPEIN      ; the sync's end, a fall, cycle 0
        bmi SYNCLO      ; 2
        jmp PADLO       ; 3   5

; The bit loop. A is the byte so far behind a 1 that comes out in C after
; the 8th bit, when the handler at JMPOP runs, 11 cycles after the poll
; that saw the edge.
BITLP   ldx #0          ; 2
        bit FIRSTY      ; 9 (pad)
        bit FIRSTY
        bit FIRSTY
WLOW    inx             ; 2   9 cycles a poll
        bit TAPEIN      ; 4
P1      bmi WLOW        ; 3   BPL with an inverted signal
WHIGH   inx             ; 2   9 cycles a poll, 8 from WLOW
        bit TAPEIN      ; 4   the poll that sees the edge, cycle 0
P2      bpl WHIGH       ; 3   BMI with an inverted signal, 2 to here
        cpx #13         ; 2   C = a 1 bit
        rol             ; 2
        bcc BITLP       ; 3   first poll at 9 + 17 = 26, or 2
JMPOP   jmp BYTEEND     ; 3   the handler, at 11

; A data byte (11), stored and summed.
BYTEEND sta (PTR),y     ; 6   17
        clc             ; 2
        adc S1          ; 3
        sta S1          ; 3
        clc             ; 2
        adc S2          ; 3
        sta S2          ; 3   33
        lda #1          ; 2   35
        iny             ; 2   37
        beq PAGE        ; 2   39, or 3 to 40
        bit FIRSTY      ; 3 (pad) 42
        ldx #3          ; 2   44
        jmp WLOW        ; 3   47, first poll at 53 = 26 + 3 x 9
PAGE    dec PAGES       ; 5   45
        beq LAST        ; 2   47, or 3 to 48
        inc PTR+1       ; 5   52
        nop             ; 8 (pad) 60
        bit FIRSTY
        bit FIRSTY
        ldx #5          ; 2   62
        jmp WLOW        ; 3   65, first poll at 71 = 26 + 5 x 9
LAST    ldx #<CHK1      ; 2   50
        stx JMPOP+1     ; 4   54
        bit FIRSTY      ; 6 (pad) 60
        bit FIRSTY
        ldx #5          ; 2   62
        jmp WLOW        ; 3   65, first poll at 71

; The first check byte (11).
CHK1    sta R1          ; 3   14
        ldx #<CHK2      ; 2   16
        stx JMPOP+1     ; 4   20
        lda #1          ; 2   22
        ldx #2          ; 2   24
        bit FIRSTY      ; 11 (pad) 35
        bit FIRSTY
        bit FIRSTY
        nop
        jmp WLOW        ; 3   38, first poll at 44 = 26 + 2 x 9
; The second, and the record is in. Both must match: the carry is clear
; when they do, set when not, so that a caller can read another record.
CHK2    eor S2
        bne CHKEND
        lda R1
        eor S1
CHKEND  cmp #1
        rts

; The header record goes to $3E-$43, 6 bytes.
HSET    lda #HK
        sta ADDR
        lda #0
        sta ADDR+1
        sta LEN+1
        lda #6
        sta LEN
; A record of LEN bytes to ADDR. Y runs from -LEN (low byte) to the end of
; each page, PTR is ADDR less that first Y, PAGES counts the pages. Both
; return with the carry set when the record fails its check; the disk
; writer calls them too.
SETUP   lda #0
        sec
        sbc LEN
        sta FIRSTY
        cmp #1          ; C = 1 when the first page is partial
        lda LEN+1
        adc #0
        sta PAGES
        lda ADDR
        sec
        sbc FIRSTY
        sta PTR
        lda ADDR+1
        sbc #0
        sta PTR+1
        lda #$5A
        sta S1
        lda #$A5
        sta S2
        ldx #<BYTEEND
        stx JMPOP+1
        jmp GAP

MAIN    ldx #1
        stx KEXP
        dex
        stx DOSF
        stx SEGS
HEADER  jsr HSET        ; the header record
        bcs ENDBAD      ; on to BAD, too far for a branch from here
        lda HK
        beq ENDREC
        cmp KEXP
        bne BAD
        lda HM          ; M, taken from the first header
        ldx KEXP
        dex
        bne HASM
        sta SEGS
HASM    cmp SEGS
        bne BAD
        cmp HK          ; K <= M
        bcc BAD
; The header's range, checked before any byte of it is stored. 1 byte or
; more, inside an area, none of which holds this loader, the stack, the
; zero page, the vectors or I/O.
        lda LEN
        ora LEN+1
        beq BAD
        clc
        lda ADDR
        adc LEN
        sta ENDLO
        lda ADDR+1
        adc LEN+1
        sta ENDHI
ENDBAD  bcs BAD
        lda ADDR+1      ; $0400-$07FF, or from LOADEND on
        cmp #8
        bcs HIGHSEG
        cmp #4
        bcc BAD
        lda ENDLO
        cmp #1
        lda ENDHI
        sbc #8
        bcs BAD
        bcc INSIDE
HIGHSEG lda ADDR
        cmp #<LOADEND
        lda ADDR+1
        sbc #>LOADEND
        bcc BAD
        lda ENDLO       ; end <= $C000
        cmp #1
        lda ENDHI
        sbc #$C0
        bcs BAD
INSIDE  lda ENDLO       ; end > $9600, DOS 3.3 overwritten
        cmp #1
        lda ENDHI
        sbc #$96
        bcc SAFE
        inc DOSF
SAFE    jsr SETUP       ; the data record
        bcs BAD
        inc KEXP
        bne HEADER

ENDREC  lda HM          ; every segment came
        cmp SEGS
        bne BAD
        ldx SEGS
        inx
        cpx KEXP
        bne BAD
        jsr HOOKS
        cli
        lda LEN
        bne GO
        rts
GO      jmp (ADDR)

BAD     jsr HOOKS
        jsr BELL
        ldx #4
MSGLP   lda MSG,x
        jsr COUT1
        dex
        bpl MSGLP
        lda KEXP
        lsr
        lsr
        lsr
        lsr
        beq LOWDIG
        jsr HEXDIG
LOWDIG  lda KEXP
        and #$0F
        jsr HEXDIG
        cli
        jmp MONZ
HEXDIG  ora #$B0
        cmp #$BA
        bcc DIGIT
        adc #6          ; C = 1, A to F
DIGIT   jmp COUT1

; After a segment over DOS 3.3, its hooks point into the segment.
HOOKS   lda DOSF
        beq NOHOOKS
        jsr SETVID
        jsr SETKBD
NOHOOKS rts

MSG     .byt " "|$80, "R"|$80, "R"|$80, "E"|$80, $8D

LOADEND = * + 1         ; after this and the 00 that LOAD's block adds

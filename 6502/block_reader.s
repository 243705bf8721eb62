; A block reader of our own for the tests' Apple II model, that reads as the
; monitor's READ does. It waits with no time limit for two changes of the
; cassette input, lets 3.54 s pass, takes the first half-cycle shorter than
; 37 polls (435 us) after that for the sync, skips the sync's second half,
; then reads bits from $3C/$3D through $3E/$3F and one more byte, a 1 for
; each full cycle of 64 polls (752 us) or more, and leaves in $07 the XOR of
; $FF, every byte and the checksum, 0 when the block checks. A poll takes 12
; cycles (11.8 us), the same on both processors; a 0 bit's cycle is about 42
; polls, a 1 bit's 85.
; It is a test routine, not shipped. Assemble with
;   xa -o block_reader.bin block_reader.s

TAPEIN  = $C060
LAST    = $06           ; the input as last seen
CHECK   = $07
BYTE    = $08
COUNT   = $09
START   = $3C
END     = $3E

        * = $0300

READ    cld
        lda TAPEIN
        sta LAST
        jsr HALF
        jsr HALF
        lda #11         ; 11 x 256 x 1284 cycles
        sta COUNT
        ldx #0
        ldy #0
DELAY   dey
        bne DELAY
        dex
        bne DELAY
        dec COUNT
        bne DELAY
        jsr HALF        ; the change left pending
        jsr HALF        ; to an edge
SYNC    jsr HALF
        cpy #37
        bcs SYNC
        jsr HALF
        lda #$FF
        sta CHECK
NEXT    jsr RDBYTE
        ldy #0
        sta (START),y
        eor CHECK
        sta CHECK
        lda START       ; C = 0 while START < END
        cmp END
        lda START+1
        sbc END+1
        inc START
        bne NOCARRY
        inc START+1
NOCARRY bcc NEXT
        jsr RDBYTE      ; the checksum
        eor CHECK
        sta CHECK
        rts

RDBYTE  ldx #8
CELL    jsr HALF
        jsr MORE        ; Y, the polls of a full cycle
        cpy #64
        rol BYTE
        dex
        bne CELL
        lda BYTE
        rts

HALF    ldy #0
MORE    iny
        lda TAPEIN
        eor LAST
        bpl MORE
        eor LAST
        sta LAST
        rts

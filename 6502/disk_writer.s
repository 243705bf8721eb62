; The disk writer. It writes a 140 KB image onto a Disk II disk in DOS 3.3's
; 16-sector format, chunk by chunk as the recording sends them, each track
; in one pass from its first gap to its last sector, formatting as it goes,
; so any disk will do. Each track is read back in the next turn and its
; nibbles compared with those written; a track that fails is written once
; more and checked again, two such rewrites a chunk, and a track that still
; fails is listed at the end.
;
; Memory
;   $0B00-$13FF  this code and its variables
;   $1400-$1BFF  per sector, at $1400 + 128 * sector, the 86 nibbles of the
;                low bits, the checksum nibble (+86) and the address field's
;                8 nibbles of 4-and-4 (+87)
;   $1C00-$2BFF  per sector, a page of the 256 nibbles of the high bits
;   $2C00-$BBFF  the chunk's tracks, up to 9, track i at $2C00 + $1000 * i,
;                each 16 sectors of 256 bytes in the image's own order
;   $FA-$FF      three pointers in zero page
; The fast loader stays at $0814-$0A0E, since its HSET and SETUP read the
; chunks; they use zero page $06-$09, $3C-$43 and $EB-$EF.
;
; Entry points and settings, at fixed addresses
;   $0B00  the writer itself, run as B00G at the monitor or by the loader's
;          JMP; typed again for a replay, it takes whichever chunk comes
;   $0B03  JMP to the chunk receiver. It returns with the carry clear and
;          CHFIRST, CHCOUNT naming the tracks now at $2C00, or with the
;          carry set when the chunk failed on tape, CHFIRST and CHCOUNT
;          naming the tracks it held
;   $0B06  JMP to the check of the track under the head
;   $0B09  the slot times 16 ($60)     $0B0A  the drive (1 or 2)
;   $0B0B  the volume (254)            $0B0C  the order (0 DOS 3.3, else ProDOS)
;   $0B0D  CHFIRST                     $0B0E  CHCOUNT
;
; A chunk on tape is a header record [K M FIRST COUNT LEN] and a data
; record of LEN bytes 100 1 bits later, both read by the loader's code
; (HSET and SETUP, which return with the carry set on a failed check). The
; data is per track two bytes (bit s set when sector s is sent as its one
; value), then the tracks' sectors, 256 bytes or that one value each. It is
; read to the top of the track area, $BC00 - LEN, and expanded upward from
; $2C00; a sector never grows, so the bytes still to read stay at or above
; where the next sector is written.
;
; The track (cells are 4 cycles, a nibble 8 cells, a sync byte 10)
;   gap 1     340 sync bytes              3400 cells
;   a sector  address field 14 nibbles     112
;             gap 2, 6 sync bytes           60
;             data field 349 nibbles      2792
;             gap 3, 12 sync bytes         120
;   in all    3400 + 16 * 3084 =         52744 cells
; A turn is 52602 cells at -3 % and 49538 at +3 %, so the stream runs on
; past its own start at any speed in between (142 cells at -3 %, leaving no
; old cell) and ends inside gap 1 (at +3 % with 194 cells, 19 sync bytes,
; before the first address field, for the reader to find its frame again).
; Gap 3 is 120 cells at any speed, so a sector's gap 2 and data field (2852
; cells) written again later by DOS end inside it from a drive up to 4.2 %
; faster than this one (2.8 % with 4 sync bytes left before the next address
; field).
;
; Times, measured on the model. From the start to the wait for chunk 1
; 0.27 s, write protect, then 80 half-track steps down to the stop. A chunk
; is expanded with the motor on, and the motor then given the rest of half a
; second to come up to speed, 0.75 s at most in all. A track takes 0.77 s
; (0.78 on a drive 3 % slow), 0.33 to turn it into nibbles, 0.03 to step and
; settle, 0.21 to write and about a turn to check; a rewrite and its check 0.45 s more, 0.52 when neither check finds
; a sector (a check gives up after 20 address fields). The recording's
; pauses are these times and about 10 % more.
;
; Assemble with
;   xa -o disk_writer.bin disk_writer.s

COUT1   = $FDF0
BELL    = $FF3A
WAIT    = $FCA8
MONITOR = $FF69
TAPEIN  = $C060

; The fast loader's record readers and where HSET leaves the header, as
; fast_loader.s assembles them (the assemble_6502 test checks them).
HSET    = $08FF
SETUP   = $090D
HK      = $3E           ; the chunk's number K
HM      = $3F           ; the chunks in all, M
HFIRST  = $40           ; its first track; SETUP's address, once read
HCOUNT  = $41           ; its tracks
LEN     = $42           ; the data record's length

SRCP    = $FA           ; the image sector being turned into nibbles
AUXP    = $FC           ; the sector's low-bit nibbles and address field
MAINP   = $FE           ; the sector's high-bit nibbles
READP   = $FA           ; while a chunk is expanded, the next byte read
WRITEP  = $FC           ; and the next sector written

AUXPAGE = $14           ; the nibble buffers' first pages
MAINPAGE = $1C
TRACKS  = $2C           ; the page of the chunk's first track
TOPPAGE = $BC           ; the page above the track area

GAP1A   = 169           ; gap 1 is 1 + GAP1A + GAP1B sync bytes
GAP1B   = 170
GAP2    = 6
GAP3    = 12

STEPA   = $20           ; WAIT's A for 3005 cycles a half track
SETTLEA = 99            ; WAIT's A for 25852 cycles
SPINA   = 131           ; WAIT's A for 44684 cycles, 12 less CHCOUNT times
REWRITES = 2            ; rewrites a chunk
PROLOGUES = 20          ; address fields a check reads before it gives up
TONEPAGES = 12          ; 256 1 bits each, the steady tone of a pause
LONGPOLLS = 12          ; polls in a cycle of a 1 bit, at least

        * = $0B00

START   jmp MAIN
RECV    jmp RECEIVE
CHECKJ  jmp VERIFY
SLOT16  .byt $60
DRIVE   .byt 1
VOLUME  .byt 254
ORDER   .byt 0
CHFIRST .byt 0
CHCOUNT .byt 0

; Per sector (and one more, read as the last sector ends), where its
; nibbles are. The timed loop reads these, so they stay in this page.
AUXLO   .byt $00,$80,$00,$80,$00,$80,$00,$80,$00,$80,$00,$80,$00,$80,$00,$80,$00
AUXHI   .byt AUXPAGE,AUXPAGE,AUXPAGE+1,AUXPAGE+1,AUXPAGE+2,AUXPAGE+2,AUXPAGE+3,AUXPAGE+3
        .byt AUXPAGE+4,AUXPAGE+4,AUXPAGE+5,AUXPAGE+5,AUXPAGE+6,AUXPAGE+6,AUXPAGE+7,AUXPAGE+7
        .byt AUXPAGE+8
MAINHI  .byt MAINPAGE,MAINPAGE+1,MAINPAGE+2,MAINPAGE+3,MAINPAGE+4,MAINPAGE+5
        .byt MAINPAGE+6,MAINPAGE+7,MAINPAGE+8,MAINPAGE+9,MAINPAGE+10,MAINPAGE+11
        .byt MAINPAGE+12,MAINPAGE+13,MAINPAGE+14,MAINPAGE+15,MAINPAGE+16

; The image's sector in each physical sector, DOS 3.3 order then ProDOS.
ORDTAB  .byt 0,7,14,6,13,5,12,4,11,3,10,2,9,1,8,15
        .byt 0,8,1,9,2,10,3,11,4,12,5,13,6,14,7,15

; The 64 nibbles, the bytes from $96 to $FF with the top bit set, two
; adjacent 1 bits among bits 6-0, at most one pair of adjacent 0 bits, and
; neither $AA nor $D5.
NIBTAB  .byt $96,$97,$9A,$9B,$9D,$9E,$9F,$A6,$A7,$AB,$AC,$AD,$AE,$AF,$B2,$B3
        .byt $B4,$B5,$B6,$B7,$B9,$BA,$BB,$BC,$BD,$BE,$BF,$CB,$CD,$CE,$CF,$D3
        .byt $D6,$D7,$D9,$DA,$DB,$DC,$DD,$DE,$DF,$E5,$E6,$E7,$E9,$EA,$EB,$EC
        .byt $ED,$EE,$EF,$F2,$F3,$F4,$F5,$F6,$F7,$F9,$FA,$FB,$FC,$FD,$FE,$FF

; A byte's low two bits with bits 0 and 1 swapped.
SWAP    .byt 0,2,1,3

; Variables, in the rest of this page; more past the code.
NFAIL   .byt 0
CHNUM   .byt 0          ; the last chunk's number, 0 before the first
CHM     .byt 0          ; the chunks in all, as the last header said
TRACK   .byt 0
CURHALF .byt 0          ; the head's half track
TARGET  .byt 0
CHINDEX .byt 0
SRCHI   .byt 0          ; the page of the track being written
SECT    .byt 0          ; the sector being written
PSECT   .byt 0          ; the sector being prepared
PREV    .byt 0
TMP     .byt 0
LEFT    .byt 0          ; sectors still to check
VSECT   .byt 0
CNTLO   .byt 0
CNTHI   .byt 0
PROLOGS .byt 0          ; address fields the check may still read
MSGI    .byt 0
RELEFT  .byt 0          ; rewrites left in this chunk
TABLEN  .byt 0          ; the chunk's table, 2 * COUNT bytes
ONES    .byt 0          ; sectors sent as one value
BITS    .dsb 2,0
SLEFT   .byt 0

; Writes the track from the nibbles in one pass. Every load of the write
; register (a STA to $C08D,X, or $C08F,X for the first) comes 32 cycles
; after the one before, 40 after a sync byte, across the fields too; t is
; the cycle count since the last load's STA began. It uses only
; instructions whose cycles are the same on the 6502 and the 65C02 (a JSR
; to DELAYn takes n cycles with its RTS, and neither touches the flags), no
; branch crosses a page (it starts a page, so that code above can change
; without moving it) and no indexed read crosses one (the tables it reads
; are in page $0B, the nibble buffers start at pages and half pages).
        .dsb ($100 - (* & $FF)) & $FF,0
WRTRK   ldx SLOT16
        lda $C08D,x     ; Q6 on
        lda $C08E,x     ; Q7 off
        lda #0
        sta SECT
        lda AUXLO
        sta AUXP
        lda AUXHI
        sta AUXP+1
        lda MAINHI
        sta MAINP+1
        lda #$FF
        ldy #GAP1A
        sta $C08F,x     ; Q7 on, the first sync byte loaded
        ora $C08C,x     ; 9, Q6 off
        jsr DELAY28
        jmp *+3         ; 40
G1A     sta $C08D,x
        ora $C08C,x     ; 9
        dey             ; 11
        beq G1AX        ; 13, out at 14
        jsr DELAY24
        bne G1A         ; 40
G1AX    ldy #GAP1B      ; 16
        jsr DELAY24     ; 40
G1B     sta $C08D,x
        ora $C08C,x
        dey
        beq G1BX
        jsr DELAY24
        bne G1B
G1BX    lda #$D5        ; 16
        jsr DELAY24     ; 40
SECTOP  sta $C08D,x     ; D5
        ora $C08C,x     ; 9
        lda #$AA        ; 11
        ldy #87         ; 13
        jsr DELAY16
        jmp *+3         ; 32
        sta $C08D,x     ; AA
        ora $C08C,x
        lda #$96        ; 11
        jsr DELAY18
        jmp *+3         ; 32
        sta $C08D,x     ; 96
        ora $C08C,x
        lda (AUXP),y    ; 14
        jsr DELAY18     ; 32
ALOOP   sta $C08D,x     ; the address field's 8 nibbles
        ora $C08C,x     ; 9
        iny             ; 11
        lda (AUXP),y    ; 16
        cpy #95         ; 18
        beq AEND        ; 20, out at 21
        nop
        nop
        nop
        jmp *+3         ; 29
        bne ALOOP       ; 32
AEND    lda #$DE        ; 23
        nop
        nop
        nop
        jmp *+3         ; 32
        sta $C08D,x     ; DE
        ora $C08C,x
        lda #$AA
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; AA
        ora $C08C,x
        lda #$EB
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; EB
        ora $C08C,x
        lda #$FF        ; 11
        ldy #GAP2       ; 13
        jsr DELAY16
        jmp *+3         ; 32
G2      sta $C08D,x     ; gap 2
        ora $C08C,x
        dey
        beq G2X
        jsr DELAY24
        bne G2
G2X     lda #$D5        ; 16
        jsr DELAY24     ; 40
        sta $C08D,x     ; D5
        ora $C08C,x
        lda #$AA
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; AA
        ora $C08C,x
        lda #$AD        ; 11
        ldy #0          ; 13
        jsr DELAY16
        jmp *+3         ; 32
        sta $C08D,x     ; AD
        ora $C08C,x
        lda (AUXP),y    ; 14
        jsr DELAY18     ; 32
DLOOP   sta $C08D,x     ; the 86 nibbles of the low bits
        ora $C08C,x     ; 9
        iny             ; 11
        lda (AUXP),y    ; 16
        cpy #86         ; 18
        beq DEND        ; 20, out at 21
        nop
        nop
        nop
        jmp *+3         ; 29
        bne DLOOP       ; 32
DEND    ldy #0          ; 23
        lda (MAINP),y   ; 28
        nop
        nop             ; 32
MLOOP   sta $C08D,x     ; the 256 nibbles of the high bits
        ora $C08C,x     ; 9
        iny             ; 11
        beq MEND        ; 13, out at 14
        lda (MAINP),y   ; 18
        nop
        nop
        nop
        nop
        jmp *+3         ; 29
        jmp MLOOP       ; 32
MEND    ldy #86         ; 16
        lda (AUXP),y    ; 21, the checksum
        nop
        nop
        nop
        nop
        jmp *+3         ; 32
        sta $C08D,x     ; the checksum
        ora $C08C,x
        lda #$DE
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; DE
        ora $C08C,x
        lda #$AA
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; AA
        ora $C08C,x
        lda #$EB
        jsr DELAY18
        jmp *+3
        sta $C08D,x     ; EB
        ora $C08C,x
        lda #$FF
        jsr DELAY18
        jmp *+3         ; 32
        sta $C08D,x     ; gap 3's first sync byte
        ora $C08C,x     ; 9
        inc SECT        ; 15
        ldy SECT        ; 19
        lda AUXLO,y     ; 23, the next sector's nibbles
        sta AUXP        ; 26
        lda #$FF        ; 28
        jsr DELAY12     ; 40
        sta $C08D,x     ; its second
        ora $C08C,x     ; 9
        lda AUXHI,y     ; 13
        sta AUXP+1      ; 16
        lda MAINHI,y    ; 20
        sta MAINP+1     ; 23
        lda #$FF        ; 25
        ldy #GAP3-2     ; 27
        nop
        nop
        nop
        nop
        nop
        jmp *+3         ; 40
G3      sta $C08D,x     ; the rest of gap 3
        ora $C08C,x
        dey
        beq G3X
        jsr DELAY24
        bne G3
G3X     lda SECT        ; 18
        cmp #16         ; 20
        beq WEND        ; 22, out at 23
        lda #$D5        ; 24
        nop
        nop
        nop
        nop
        nop
        jmp *+3         ; 37
        jmp SECTOP      ; 40
WEND    nop
        jsr DELAY12
        jmp *+3         ; 40, the last sync byte's 10 cells written
        lda $C08E,x     ; Q7 off
        lda $C08C,x     ; Q6 off, reading
        rts

; JSR DELAYn and its RTS take n cycles, 12 + 2 for each NOP.
DELAY28 nop
DELAY26 nop
DELAY24 nop
DELAY22 nop
DELAY20 nop
DELAY18 nop
DELAY16 nop
DELAY14 nop
DELAY12 rts

; The writer, write protect, track 0, then each chunk's tracks until chunk
; M has come, whether it was good or not.
MAIN    cld
        sei             ; nothing may break into the timed loops
        lda #0
        sta NFAIL
        sta CHFIRST
        sta CHCOUNT
        sta CHNUM
        sta SRCP
        sta MAINP
        lda #4
        sta CHM
        ldx SLOT16
        lda $C089,x     ; motor on
        jsr SELECT
        lda $C08D,x     ; Q6 on
        lda $C08E,x     ; Q7 off, so bit 7 is write protect
        bpl WRITABLE
        lda $C088,x
        jsr BELL
        ldy #MSGWP-MSGS
        jsr PRINT
        jmp MONITOR
WRITABLE lda #80        ; from the top of the travel down, against the stop
        sta CURHALF
        lda #0
        sta TRACK
        jsr SEEK
        jsr SETTLE      ; and no phase left on while the chunk comes
CHUNK   ldx SLOT16
        lda $C088,x     ; the motor rests while a chunk comes
        jsr RECV
        bcs TAPEBAD
        jsr SPINUP
        lda #REWRITES
        sta RELEFT
        lda #0
        sta CHINDEX
TRKLOOP lda CHINDEX
        clc
        adc CHFIRST
        sta TRACK
        lda CHINDEX
        asl
        asl
        asl
        asl
        adc #TRACKS
        sta SRCHI
        jsr PREP
        jsr SEEK
        jsr SETTLE
        jsr WRTRK
        jsr CHECKJ
        bcc TRKOK
        lda RELEFT
        beq TRKBAD
        dec RELEFT
        jsr WRTRK       ; once more from the same nibbles
        jsr CHECKJ
        bcc TRKOK
TRKBAD  lda TRACK
        jsr ADDFAIL
TRKOK   inc CHINDEX
        lda CHINDEX
        cmp CHCOUNT
        bne TRKLOOP
NEXTCH  lda CHNUM
        cmp CHM
        bcc CHUNK
        jmp DONE

; A chunk that failed on tape, a beep, its tracks, and they fail. Then the
; rest of its records are let by, up to the steady tone of its pause, so
; that the next header read is the next chunk's.
TAPEBAD jsr BELL
        ldy #MSGTAPE-MSGS
        jsr PRINT
        lda #0
        sta CHINDEX
TAPE1   lda CHINDEX
        cmp CHCOUNT
        beq TAPE2
        clc
        adc CHFIRST
        pha
        jsr ADDFAIL
        pla
        jsr PRSPNUM
        inc CHINDEX
        jmp TAPE1
TAPE2   lda #$8D
        jsr COUT1
        lda CHNUM
        cmp CHM
        bcs DONE
        jsr TONE
        jmp CHUNK

DONE    ldx SLOT16
        lda $C088,x
        lda NFAIL
        bne SOMEBAD
        ldy #MSGOK-MSGS
        jsr PRINT
        jmp MONITOR
SOMEBAD ldy #MSGBAD-MSGS
        jsr PRINT
        lda #0
        sta CHINDEX
LIST1   ldy CHINDEX
        lda FAILED,y
        jsr PRSPNUM
        inc CHINDEX
        lda CHINDEX
        cmp NFAIL
        bne LIST1
        lda #$8D
        jsr COUT1
        jmp MONITOR

ADDFAIL ldy NFAIL
        cpy #40
        bcs ADDF1
        sta FAILED,y
        inc NFAIL
ADDF1   rts

; Drive 1 or 2 of the slot in X.
SELECT  lda DRIVE
        cmp #2
        beq SELECT2
        lda $C08A,x
        rts
SELECT2 lda $C08B,x
        rts

; The motor, off while the chunk came, is given half a second to reach its
; speed, since a stream written slow would not cover the turn. It went on
; as the chunk's expansion began, which takes at least 16 * 2815 cycles a
; track, so 12 - CHCOUNT waits of 44684 cycles make 0.52 s at least.
SPINUP  ldx SLOT16
        lda $C089,x
        lda #12
        sec
        sbc CHCOUNT
        sta TMP
SPIN1   lda #SPINA
        jsr WAIT
        dec TMP
        bne SPIN1
        ldx SLOT16
        rts

; The chunk receiver. The header through HSET; one that fails its check or
; names no chunk of a disk is taken as the chunk expected next, its tracks
; failed. Otherwise the data through SETUP to $BC00 - LEN, then expanded.
; A chunk numbered past the next one after a chunk came means those between
; were lost; their tracks fail too. No more than a few hundred cycles pass
; between the two records, well inside the data record's gap.
RECEIVE jsr HSET
        bcc HCHECK
HBAD    lda CHFIRST     ; the next tracks, at most 9
        clc
        adc CHCOUNT
        sta CHFIRST
        lda #35
        sec
        sbc CHFIRST
        cmp #10
        bcc HBAD1
        lda #9
HBAD1   sta CHCOUNT
        inc CHNUM
RECBAD  sec
        rts
HCHECK  lda HK          ; 1 <= K <= M
        beq HBAD
        lda HM
        cmp HK
        bcc HBAD
        lda HCOUNT      ; 1 <= COUNT <= 9
        beq HBAD
        cmp #10
        bcs HBAD
        clc             ; FIRST + COUNT <= 35
        adc HFIRST
        bcs HBAD
        cmp #36
        bcs HBAD
        lda HCOUNT      ; COUNT * 18 <= LEN <= COUNT * 4098
        asl
        sta TABLEN
        asl
        asl
        asl
        sta TMP         ; COUNT * 16
        adc TABLEN
        ldx LEN+1
        bne HMINOK
        cmp LEN
        beq HMINOK
        bcs HBAD
HMINOK  lda TABLEN
        cmp LEN
        lda TMP
        sbc LEN+1
        bcc HBAD
        lda CHNUM       ; after a chunk, the tracks up to this one's first
        beq HTAKE
        lda CHFIRST
        clc
        adc CHCOUNT
HLOST   cmp HFIRST
        bcs HTAKE
        pha
        jsr ADDFAIL
        pla
        clc
        adc #1
        bne HLOST
HTAKE   lda HK
        sta CHNUM
        lda HM
        sta CHM
        lda HFIRST
        sta CHFIRST
        lda HCOUNT
        sta CHCOUNT
        lda #0          ; the data to $BC00 - LEN
        sec
        sbc LEN
        sta HFIRST
        lda #TOPPAGE
        sbc LEN+1
        sta HCOUNT
        jsr SETUP
        bcc EXPAND
EXBAD   sec
        rts

; The chunk's table aside, and its sectors counted against LEN, then, with
; the motor on, each sector from the bytes read at READP to its place at
; WRITEP, the bytes copied (in place too, so that each sector takes its
; time) or the one value spread over 256. SETUP left the data's address at
; HFIRST.
EXPAND  ldy #0
        sty ONES
EXTAB   lda (HFIRST),y
        sta TABLE,y
        ldx #8
EXBIT   lsr
        bcc EXBIT1
        inc ONES
EXBIT1  dex
        bne EXBIT
        iny
        cpy TABLEN
        bne EXTAB
        tya             ; LEN = 2 * COUNT + ONES + 256 * (16 * COUNT - ONES)
        clc
        adc ONES
        cmp LEN
        bne EXBAD
        lda CHCOUNT
        asl
        asl
        asl
        asl
        sec
        sbc ONES
        cmp LEN+1
        bne EXBAD
        tya
        clc
        adc HFIRST
        sta READP
        lda HCOUNT
        adc #0
        sta READP+1
        lda #0
        sta WRITEP
        lda #TRACKS
        sta WRITEP+1
        ldx SLOT16
        lda $C089,x     ; the motor on
        ldx #0
EXTRK   lda TABLE,x
        sta BITS
        lda TABLE+1,x
        sta BITS+1
        lda #16
        sta SLEFT
EXSECT  lsr BITS+1
        ror BITS
        ldy #0
        bcc EXFULL
        lda (READP),y   ; one value
        inc READP
        bne EXFILL
        inc READP+1
EXFILL  sta (WRITEP),y
        iny
        bne EXFILL
        beq EXNEXT
EXFULL  lda (READP),y
        sta (WRITEP),y
        iny
        bne EXFULL
        inc READP+1
EXNEXT  inc WRITEP+1
        dec SLEFT
        bne EXSECT
        inx
        inx
        cpx TABLEN
        bne EXTRK
        clc
        rts

; Waits for TONEPAGES * 256 1 bits in a row, half a second of a pause's
; tone, longer than the data record's gap and than any run of $FF bytes a
; disk of data is likely to hold. X counts 9-cycle polls over a whole cycle
; from rise to rise, about 16 for a 1 bit (163 cycles) and 8 for a 0 (92),
; 17 cycles between polls aside.
TONE    ldy #TONEPAGES
        lda #0
        sta TMP
TONE1   ldx #0
TONEHI  inx
        bit TAPEIN
        bmi TONEHI
TONELO  inx
        bit TAPEIN
        bpl TONELO
        cpx #LONGPOLLS
        bcc TONE
        dec TMP
        bne TONE1
        dey
        bne TONE1
        rts

; Prints the message at MSGS + Y, ASCII ending in 0, through COUT1.
PRINT   sty MSGI
PRINT1  ldy MSGI
        lda MSGS,y
        beq PRINT2
        ora #$80
        jsr COUT1
        inc MSGI
        jmp PRINT1
PRINT2  rts

; A space and A (0-99) in decimal.
PRSPNUM pha
        lda #$A0
        jsr COUT1
        pla
        ldy #$B0
PRN1    cmp #10
        bcc PRN2
        sbc #10
        iny
        jmp PRN1
PRN2    pha
        cpy #$B0
        beq PRN3
        tya
        jsr COUT1
PRN3    pla
        ora #$B0
        jmp COUT1

MSGS
MSGWP   .asc 13,"WRITE PROTECTED",13,0
MSGOK   .asc 13,"DISK WRITTEN",13,0
MSGBAD  .asc 13,"TRACKS FAILED",$3A,0
MSGTAPE .asc 13,"TAPE ERROR",$3A,0

; Steps the head from half track CURHALF to track TRACK, the phases in
; order, one on at a time. The model's head takes 1.25 ms a quarter track,
; 2.5 ms a half track; each step is given 2.9 ms.
SEEK    lda TRACK
        asl
        sta TARGET
SEEK1   lda CURHALF
        cmp TARGET
        beq SEEK3
        bcc SEEK2
        sbc #1          ; the carry is set
        jsr STEPTO
        jmp SEEK1
SEEK2   adc #1          ; the carry is clear
        jsr STEPTO
        jmp SEEK1
SEEK3   ldx SLOT16
        rts

; The head to half track A, next to CURHALF, its phase on, the old one off.
STEPTO  pha
        and #3
        asl
        ora SLOT16
        tax
        lda $C081,x
        lda CURHALF
        and #3
        asl
        ora SLOT16
        tax
        lda $C080,x
        pla
        sta CURHALF
        lda #STEPA
        jmp WAIT

; The head settles within about 15 ms of its last step, and a cell written
; before then may land off the track's centre. The wait is 25 ms from the
; last step's end (2.9 ms after its phase change, by which time the head has
; moved), two thirds more than it needs, for a drive that settles slowly;
; then the phase that holds it goes off.
SETTLE  lda #SETTLEA
        jsr WAIT
        lda CURHALF
        and #3
        asl
        ora SLOT16
        tax
        lda $C080,x
        ldx SLOT16
        rts

; Turns the track's 16 image sectors, from page SRCHI, into nibbles, for
; each physical sector its 6-and-2 values, each the XOR with the one
; before, through the table, the checksum, and its address field.
PREP    lda #0
        sta PSECT
PREP1   ldy PSECT
        lda AUXLO,y
        sta AUXP
        lda AUXHI,y
        sta AUXP+1
        lda MAINHI,y
        sta MAINP+1
        lda ORDER
        beq PREP2
        tya
        ora #16
        tay
PREP2   lda ORDTAB,y
        clc
        adc SRCHI
        sta SRCP+1
        ldy #0          ; value j from bytes j, j + 86 and j + 172 (mod 256)
PLOW    tya
        clc
        adc #172
        tay
        lda (SRCP),y
        and #3
        tax
        lda SWAP,x
        asl
        asl
        sta TMP
        tya
        sec
        sbc #86
        tay
        lda (SRCP),y
        and #3
        tax
        lda SWAP,x
        ora TMP
        asl
        asl
        sta TMP
        tya
        sec
        sbc #86
        tay
        lda (SRCP),y
        and #3
        tax
        lda SWAP,x
        ora TMP
        sta (AUXP),y
        iny
        cpy #86
        bne PLOW
        lda #0
        sta PREV
        ldy #0          ; each value XOR the one before, as its nibble
PCHAIN1 lda (AUXP),y
        tax
        eor PREV
        stx PREV
        tax
        lda NIBTAB,x
        sta (AUXP),y
        iny
        cpy #86
        bne PCHAIN1
        ldy #0          ; then the top 6 bits of each byte, the same way
PHIGH   lda (SRCP),y
        lsr
        lsr
        tax
        eor PREV
        stx PREV
        tax
        lda NIBTAB,x
        sta (MAINP),y
        iny
        bne PHIGH
        ldx PREV        ; the checksum, the last value itself
        lda NIBTAB,x
        ldy #86
        sta (AUXP),y
        iny             ; the address field
        lda VOLUME
        jsr FOURS
        lda TRACK
        jsr FOURS
        lda PSECT
        jsr FOURS
        lda VOLUME
        eor TRACK
        eor PSECT
        jsr FOURS
        inc PSECT
        lda PSECT
        cmp #16
        beq PREP3
        jmp PREP1
PREP3   ldx SLOT16
        rts

; A in 4-and-4 at (AUXP),Y and the byte after.
FOURS   pha
        lsr
        ora #$AA
        sta (AUXP),y
        iny
        pla
        ora #$AA
        sta (AUXP),y
        iny
        rts

; Checks the track under the head against the nibbles, every sector's
; address field and data field, its epilogue's DE AA included. It gives up
; after 20 address fields (16 find every sector from any angle), a quarter
; turn more than a good track takes, or after about 2300 nibbles of
; searching on a track with none. Carry clear when all 16 sectors matched.
VERIFY  ldx SLOT16
        lda $C08E,x     ; Q7 off
        lda $C08C,x     ; Q6 off, reading
        ldy #15
        lda #0
VCLEAR  sta FOUND,y
        dey
        bpl VCLEAR
        sta CNTLO
        lda #9
        sta CNTHI
        lda #16
        sta LEFT
        lda #PROLOGUES
        sta PROLOGS
VFIND   lda $C08C,x
        bpl VFIND
VSEEN   dec CNTLO
        bne VD5
        dec CNTHI
        bne VD5
        jmp VBAD
VD5     cmp #$D5
        bne VFIND
VAA     lda $C08C,x
        bpl VAA
        cmp #$AA
        bne VSEEN
V96     lda $C08C,x
        bpl V96
        cmp #$96
        bne VSEEN
        dec PROLOGS
        bne VADDR0
        jmp VBAD
VADDR0  ldy #0
VADDR   lda $C08C,x
        bpl VADDR
        sta ADDR,y
        iny
        cpy #8
        bne VADDR
        lda ADDR+4      ; the sector, from its 4-and-4 pair
        sec
        rol
        and ADDR+5
        cmp #16
        bcs VFIND
        sta VSECT
        tay
        lda AUXLO,y
        sta AUXP
        lda AUXHI,y
        sta AUXP+1
        lda MAINHI,y
        sta MAINP+1
        ldy #87
VACMP   lda ADDR-87,y
        cmp (AUXP),y
        bne VFIND
        iny
        cpy #95
        bne VACMP
        ldy #32         ; the data field's D5 AA AD within 32 nibbles
VDP     dey
        beq VBAD
VDP1    lda $C08C,x
        bpl VDP1
        cmp #$D5
        bne VDP
VDP2    lda $C08C,x
        bpl VDP2
        cmp #$AA
        bne VDP
VDP3    lda $C08C,x
        bpl VDP3
        cmp #$AD
        bne VDP
        ldy #0
VLOW    lda $C08C,x
        bpl VLOW
        cmp (AUXP),y
        bne VBAD
        iny
        cpy #86
        bne VLOW
        ldy #0
VHIGH   lda $C08C,x
        bpl VHIGH
        cmp (MAINP),y
        bne VBAD
        iny
        bne VHIGH
        ldy #86
VSUM    lda $C08C,x
        bpl VSUM
        cmp (AUXP),y
        bne VBAD
VDE     lda $C08C,x
        bpl VDE
        cmp #$DE
        bne VBAD
VEAA    lda $C08C,x
        bpl VEAA
        cmp #$AA
        bne VBAD
        ldy VSECT
        lda FOUND,y
        bne VNEXT       ; checked before, in an earlier turn
        lda #1
        sta FOUND,y
        dec LEFT
        beq VGOOD
VNEXT   jmp VFIND
VGOOD   clc
        rts
VBAD    sec
        rts


; More variables, past the code, not sent, as the code sets them before use.
FAILED  = *             ; 40 tracks failed, at most
TABLE   = FAILED + 40   ; the chunk's table, 18 bytes at most
FOUND   = TABLE + 18    ; the sectors the check found
ADDR    = FOUND + 16    ; an address field read
VARSEND = ADDR + 8      ; the first byte past the writer

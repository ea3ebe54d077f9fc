; REP MOVSD of 100 dwords: 5 + 4n = 405 clocks; the F3h and 66h prefixes
; are not charged by the table. 100 32-bit reads and 100 32-bit writes.
;
; expect: clocks=452 instructions=7 prefix-bytes=2 transfers32=200
; expect: bus-dx0=854 bus-dx1=1256 bus-sx0=858 bus-sx1=1265
;
; Working:
;   cld                   FC           2
;   mov si, source        BE iw        2
;   mov di, target        BF iw        2
;   mov cx, 100           B9 iw        2
;   rep movsd             F3 66 A5     5 + 4 x 100 = 405
;   mov ax, 4C00h         B8 iw        2
;   int 21h               CD 21       37
;   total 2 + 2 + 2 + 2 + 405 + 2 + 37 = 452 clocks
;
; On the buses (model386/bus.h): source is at 112h and target at 2A2h, so
; every dword crosses a dword boundary: 2 cycles on the DX as on the SX, 400
; for the 200 transfers. REP MOVSD then takes its 400 data cycles, then the
; table's 405 less 2 a transfer, 5 clocks, in which the bus fetches what
; the queue still lacks of the last two instructions.
;   DX 0ws: cld 2-4, mov 4-6, 6-8, 8-10, rep movsd 10-815 (data 10-810),
;     mov ax 815-817, int 817-854: 452 + 400 + 2 waiting for the first fetch
;   DX 1ws: cld 3-5, mov 5-7, 7-9, 9-11, rep movsd 12-1217 (data 12-1212,
;     1200), mov ax 1217-1219, int 1219-1256: 452 + 800 + 4 waiting (3 the
;     first fetch, 1 the fetch of 10Ch)
;   SX 0ws: cld 2-4, mov 4-6, 8-10, 10-12, rep movsd 14-819 (data 14-814),
;     mov ax 819-821, int 821-858: 452 + 400 + 6
;     waiting (2 each for the fetches of 100h, 106h, 10Ch)
;   SX 1ws: cld 3-5, mov 6-8, 12-14, 15-17, rep movsd 21-1226 (data
;     21-1221), mov ax 1226-1228, int 1228-1265:
;     452 + 800 + 13 waiting (3, 1, 4, 1, 4)
    bits 16
    org 100h
    cld
    mov si, source
    mov di, target
    mov cx, 100
    rep movsd
    mov ax, 4C00h
    int 21h
source:
    times 100 dd 12345678h
target:
    times 100 dd 0

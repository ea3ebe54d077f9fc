; A loop of two passes with a 32-bit read, on the four buses: the code
; fetched into the 16-byte queue and the data over the same bus, 4 bytes a
; cycle on the DX and 2 on the SX, a cycle 2 clocks without wait states and
; 3 with one (the rules: model386/bus.h).
;
; expect: clocks=76 bus-dx0=78 bus-dx1=83 bus-sx0=86 bus-sx1=98
;
; The code, at the .COM's offsets (the linear addresses, 4000h more, are
; aligned alike):
;   100 mov si, data     BE iw      3 bytes  2
;   103 mov cx, 2        B9 iw      3        2
;   106 add eax, [si]    66 03 04   3        6   a 32-bit read: the table counts
;                                                2 of the 6 as its bus cycle
;   109 add si, 4        83 C6 04   3        2
;   10C dec cx           49         1        2
;   10D jnz top          75 F7      2        taken 7 + m (m = 3) = 10; not 3
;   10F mov ax, 4C00h    B8 iw      3        2
;   112 int 21h          CD 21      2       37
;   114 data             dd 1, 2
; By the table 2 + 2 + 20 + 13 + 2 + 37 = 76.
;
; An instruction begins when the one before has ended and its last byte has
; come; its data goes first, then the rest of its clocks (6 - 2 = 4 for the
; add). A fetch needs room: the unit it brings must end within 16 bytes of
; the first byte still queued (the bytes of an instruction leave as it
; begins). The taken jnz empties the queue as it begins, and the bus starts
; again at the unit holding 106. Each line: the instructions' begin-end,
; then the bus's cycles (f = fetch of the unit at that offset, d = data).
;
; DX, 0 wait states: 78
;   mov si 2-4, mov cx 4-6, add 6-12, add si 12-14, dec 14-16, jnz 16-26,
;   add 26-32, add si 32-34, dec 34-36, jnz 36-39, mov ax 39-41, int 41-78
;   f100 0-2, f104 2-4, f108 4-6, d 6-8, f10C 8-10, f110 10-12, f114 12-14,
;   f118 14-16; emptied at 16: f104 16-18, f108 18-20, f10C 20-22,
;   f110 22-24, d 26-28, f114 28-30, f118 32-34 (room once add si begins,
;   10C + 16 = 11C), f11C 39-41 (once mov ax begins)
;   The 2 clocks more than the table: the first fetch.
;
; DX, 1 wait state: 83
;   mov si 3-5, mov cx 6-8, add 9-16, add si 16-18, dec 18-20, jnz 20-30,
;   add 30-37, add si 37-39, dec 39-41, jnz 41-44, mov ax 44-46, int 46-83
;   f100 0-3, f104 3-6, f108 6-9, d 9-12, f10C 12-15, f110 15-18,
;   f114 18-21; emptied at 20, the bus free at 21: f104 21-24, f108 24-27,
;   f10C 27-30, d 30-33, f110 33-36, f114 36-39, f118 39-42, f11C 44-47
;   The table's 76, a clock more for each of the two reads, and 5 clocks
;   waiting for code: mov si 3, mov cx 1, the first add 1.
;
; SX, 0 wait states: 86
;   mov si 4-6, mov cx 6-8, add 10-18, add si 18-20, dec 20-22, jnz 22-32,
;   add 32-40, add si 40-42, dec 42-44, jnz 44-47, mov ax 47-49, int 49-86
;   f100 0-2, f102 2-4, f104 4-6, f106 6-8, f108 8-10, d d 10-14,
;   f10A 14-16, f10C 16-18, f10E 18-20, f110 20-22; emptied at 22:
;   f106 22-24, f108 24-26, f10A 26-28, f10C 28-30, f10E 30-32, d d 32-36,
;   f110 36-38, f112 38-40, f114 40-42, f116 42-44, f118 44-46,
;   f11A 46-48, f11C 48-50
;   The table's 76, 2 clocks for each read's second cycle, and 6 waiting
;   for code: mov si 4, the first add 2.
;
; SX, 1 wait state: 98
;   mov si 6-8, mov cx 9-11, add 15-25, add si 25-27, dec 27-29,
;   jnz 30-40, add 40-52, add si 52-54, dec 54-56, jnz 56-59, mov ax 59-61,
;   int 61-98
;   f100 0-3, f102 3-6, f104 6-9, f106 9-12, f108 12-15, d d 15-21,
;   f10A 21-24, f10C 24-27, f10E 27-30; emptied at 30: f106 30-33,
;   f108 33-36, f10A 36-39, f10C 39-42, d d 42-48 (the second add's read
;   waits 2 clocks for the fetch of 10C), f10E 48-51, f110 51-54,
;   f112 54-57, f114 57-60, f116 60-63
;   The table's 76, 4 clocks for each read's two cycles at 3 clocks, the 2
;   of that wait, and 12 waiting for code: mov si 6, mov cx 1, the first
;   add 4, the first jnz 1.
    bits 16
    org 100h
    mov si, data
    mov cx, 2
top:
    add eax, [si]
    add si, 4
    dec cx
    jnz top
    mov ax, 4C00h
    int 21h
data:
    dd 1, 2

; The queue filling during a long instruction and running dry behind short,
; long-encoded ones: a 16-clock IMUL, then four 6-byte adds of 2 clocks
; each, 3 bytes a clock where the DX's bus brings at most 2 and the SX's 1
; (the rules: model386/bus.h).
;
; expect: clocks=63 bus-dx0=65 bus-dx1=68 bus-sx0=71 bus-sx1=88
;
;   100 imul ax, bx, 1000            69 C3 E8 03         16 (the immediate
;                                    the multiplier: max(10, 3) + 6)
;   104 add eax, strict dword 1      66 05 imm32          2
;   10A, 110, 116: three more of those                    2 each
;   11C mov ax, 4C00h                B8 iw                2
;   11F int 21h                      CD 21               37
; By the table 16 + 4 x 2 + 2 + 37 = 63.
;
; The queue holds 16 bytes from the first byte still queued: during the
; IMUL, which began with 104 its first byte queued, the fetches stop once
; the unit that would end past 114 is next. Each line: the instructions'
; begin-end, then the fetches (f and the unit's offset) with their times.
;
; DX, 0 wait states: 65, the first fetch the only wait
;   imul 2-18, adds 18-20, 20-22, 22-24, 24-26, mov 26-28, int 28-65
;   f100 0-2, f104 2-4, f108 4-6, f10C 6-8, f110 8-10 (full), f114 18-20,
;   f118 20-22, f11C 22-24, f120 24-26, f124 26-28
;
; DX, 1 wait state: 68; waits 3 (the first fetch), 1 (mov), 1 (int)
;   imul 3-19, adds 19-21, 21-23, 23-25, 25-27, mov 28-30, int 31-68
;   f100 0-3, f104 3-6, f108 6-9, f10C 9-12, f110 12-15 (full), f114 19-22,
;   f118 22-25, f11C 25-28, f120 28-31
;
; SX, 0 wait states: 71; waits 4 (the first two fetches), 2 (the fourth
; add), 2 (mov)
;   imul 4-20, adds 20-22, 22-24, 24-26, 28-30, mov 32-34, int 34-71
;   f100 0-2, f102 2-4, then f104 to f112 back to back 4-20 (full),
;   f114 20-22, f116 22-24, f118 24-26, f11A 26-28, f11C 28-30,
;   f11E 30-32, f120 32-34
;
; SX, 1 wait state: 88; waits 6 (the first two fetches), 7 (the third
; add), 7 (the fourth), 4 (mov), 1 (int)
;   imul 6-22, adds 22-24, 24-26, 33-35, 42-44, mov 48-50, int 51-88
;   f100 0-3, f102 3-6, then f104 to f10E back to back 6-24, f110 24-27,
;   f112 27-30, f114 30-33, f116 33-36, f118 36-39, f11A 39-42,
;   f11C 42-45, f11E 45-48, f120 48-51
    bits 16
    org 100h
    imul ax, bx, 1000
    add eax, strict dword 1
    add eax, strict dword 2
    add eax, strict dword 3
    add eax, strict dword 4
    mov ax, 4C00h
    int 21h

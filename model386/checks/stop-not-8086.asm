; As an 8086 the model refuses an instruction that came with the 80186.
;
; run: --cpu 8086
; expect-stop: 8086 would not run 'pushaw'
    bits 16
    org 100h
    mov ax, 1
    pusha
    mov ax, 4C00h
    int 21h

; In real mode a 386 holds every segment to 64 KiB: an offset past FFFFh
; raises exception 13 there, so it stops the model.
;
; expect-stop: past the 64 KiB limit
    bits 16
    org 100h
    mov ebx, 10000h
    mov eax, [ebx]
    mov ax, 4C00h
    int 21h

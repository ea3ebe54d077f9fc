; Memory the model does not have (here the BIOS data area at 0040:0000)
; stops it rather than read as zeros.
;
; expect-stop: memory the model does not have
    bits 16
    org 100h
    mov ax, 40h
    mov es, ax
    mov ax, [es:0]
    mov ax, 4C00h
    int 21h

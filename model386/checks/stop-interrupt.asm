; An interrupt the model does not serve stops it, naming the interrupt.
;
; expect-stop: int 16h is not modelled
    bits 16
    org 100h
    mov ah, 0
    int 16h
    mov ax, 4C00h
    int 21h

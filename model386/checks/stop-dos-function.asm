; A DOS function the model does not serve stops it, naming the function.
;
; expect-stop: int 21h function 36h is not modelled
    bits 16
    org 100h
    mov ah, 36h
    mov dl, 0
    int 21h
    mov ax, 4C00h
    int 21h

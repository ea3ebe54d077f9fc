; An instruction the table has no figure for stops the model.
;
; expect-stop: no clock figure for 'in al, 0x60'
    bits 16
    org 100h
    in al, 60h
    mov ax, 4C00h
    int 21h

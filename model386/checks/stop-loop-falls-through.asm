; The manual prints only LOOP's taken figure: a LOOP that falls through
; stops the model rather than take a figure of its own.
;
; expect-stop: fell through, for which the manual gives no figure
    bits 16
    org 100h
    mov cx, 2
again:
    loop again
    mov ax, 4C00h
    int 21h

// The program's Ctrl-C (int 23h) handler, installed by
// DosHost::deferInterrupts: it only notes the interrupt, for
// DosHost::interruptRequested, and returns with IRET, which tells DOS to
// go on with the call it was in. It changes no register and no flag.
//
// DOS calls int 23h with the registers of the program's DOS call, so DS is
// not the handler's to rely on: the flag is addressed through CS, which in
// a .COM is the program's one segment. 8086 instructions only, so that it
// runs whatever DOS was in when it saw the Ctrl-C.
    .code16

    .section .text.dosCtrlCHandler, "ax", @progbits
    .globl dosCtrlCHandler
dosCtrlCHandler:
    movb    $1, %cs:dosInterruptNoted
    iret

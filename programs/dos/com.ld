/* TRILVX.COM: one 64 KiB segment, loaded by DOS at offset 100h after the
 * program segment prefix, with CS = DS = ES = SS. The file holds code and
 * data; the zeroed data and the stack follow it in memory, and the start-up
 * code gives the memory beyond them back to DOS. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest call chain of the program uses well under 1K; the rest is
 * room for interrupt handlers, which run on the program's stack. */
STACK_SIZE = 8K;

SECTIONS
{
    . = 0x100;

    /* The entry point must be the first byte of the file. Everything up to
     * the processor check is in this section, 8086 code only. */
    .dosentry : {
        KEEP(*(.dosentry))
    }
    .text : {
        *(.text .text.*)
    }
    .rodata : {
        *(.rodata .rodata.*)
        *(.data.rel.ro .data.rel.ro.*)
    }
    .data : {
        *(.data .data.*)
    }
    /* Nothing runs static constructors or destructors: the program must
     * need none. */
    .init_array : {
        *(.init_array .init_array.* .ctors .ctors.*)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
    __image_end = .;

    .bss (NOLOAD) : ALIGN(4) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        . += STACK_SIZE;
        __stack_top = .;
    }
    __memory_end = .;
    /* Paragraphs the program keeps, counted from the start of its segment
     * (the program segment prefix included). */
    __memory_paragraphs = (__memory_end + 15) >> 4;

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.gnu.hash) *(.hash) *(.dynsym) *(.dynstr) *(.interp)
    }
}

ASSERT(SIZEOF(.init_array) == 0, "static constructors and destructors are not run in the DOS program")
ASSERT(__memory_end <= 0xFFF0, "code, data and stack must fit one 64 KiB segment")

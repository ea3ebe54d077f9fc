// The DOS program's two 64 KiB buffers, each in a segment of its own: the
// program's segment already holds its code, data and stack. The input chunk
// buffer is reached through FS and the PCM buffer through GS; the host loads
// both registers when it hands the buffers out, and nothing else changes them.
//
// Included before every source of the DOS build (the toolchain file says so),
// so that runtime/host.h takes these types instead of plain pointers.
#pragma once

#include <stdint.h>

#define TRILVX_BUFFER_POINTER 1

// clang's x86 address spaces: 256 is GS-relative, 257 FS-relative.
typedef uint8_t __attribute__((address_space(257))) * BufferPtr;
typedef uint8_t __attribute__((address_space(256))) * PcmBufferPtr;
// The PCM buffer's 16-bit words, stored as they are on this little-endian
// processor: count of them copied from the program's segment by one string
// move, with ES on the buffer's segment for it.
#define TRILVX_PCM_WORDS 1
typedef uint16_t __attribute__((address_space(256))) * PcmWordPtr;

static inline void copyPcmWords(PcmWordPtr to, const int16_t* from, unsigned count) {
    uint32_t offset = (uint32_t)(uintptr_t)to;
    __asm__ volatile("pushw %%es\n\tmovw %%gs, %%ax\n\tmovw %%ax, %%es\n\trep movsw\n\tpopw %%es"
                     : "+D"(offset), "+S"(from), "+c"(count)
                     :
                     : "ax", "memory");
}

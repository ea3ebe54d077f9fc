// For the 386 kernels' assembly (synth/*_i386.S): the registers that hold
// pointers, named for the code being made. The DOS program's 16-bit code
// addresses its one segment through the 16-bit registers, which needs no 67h
// prefix, and moves them by 16-bit additions, which need no 66h prefix: its
// offsets fit 16 bits. 32-bit code takes the whole registers.
//
//   movl 8(P(si)), %eax      ADDP($8, si)
#pragma once

// % and the register's name stay together.
// clang-format off
#ifdef TRILVX_CODE16
#define P(r) %r
#define ADDP(n, r) addw n, %r
#else
#define P(r) %e##r
#define ADDP(n, r) addl n, %e##r
#endif
// clang-format on

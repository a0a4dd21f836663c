/* One entry point per FFmpeg function: a jump through its slot of the binding table. Until
   the first call the slot holds the function's binder, which keeps the arguments, has the
   libraries loaded and every slot filled, and then jumps to the real function. */
#if defined(__x86_64__) && defined(__ELF__)

#define LAZY_FFMPEG(index, name)             \
  .text;                                     \
  .globl name;                               \
  .type name, @function;                     \
  name:                                      \
  jmp *glowmark_ffmpeg_slots + 8 * index(%rip); \
  .size name, . - name;                      \
  name##_bind:                               \
  movl $index, %r11d;                        \
  jmp glowmark_ffmpeg_bind_common;
#include "FfmpegFunctions.inc"
#undef LAZY_FFMPEG

  .text
  .type glowmark_ffmpeg_bind_common, @function
glowmark_ffmpeg_bind_common:
  pushq %rbp
  movq %rsp, %rbp
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  pushq %r11
  subq $128, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movl %r11d, %edi
  call glowmark_ffmpeg_bind@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $128, %rsp
  popq %r10  /* the index, no longer needed */
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %rbp
  jmp *%r11
  .size glowmark_ffmpeg_bind_common, . - glowmark_ffmpeg_bind_common

  .data
  .balign 8
  .globl glowmark_ffmpeg_slots
glowmark_ffmpeg_slots:
#define LAZY_FFMPEG(index, name) .quad name##_bind;
#include "FfmpegFunctions.inc"
#undef LAZY_FFMPEG

#endif
  .section .note.GNU-stack, "", @progbits

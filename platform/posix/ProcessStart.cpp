// ProcessStart.cpp: the program's entry from the loader on x86-64, which hands main to the C library as the
// C library's own start file does. The program carries it rather than that file because the linker marks a
// program for indirect-branch tracking and the shadow stack only when every object in it carries the notes,
// and the C library's start file here carries none; this one is compiled with the program's control-flow
// protection. At entry %rdx holds the loader's termination function and the stack argc, argv, the
// environment and the auxiliary vector.
asm(R"(
  .text
  .globl _start
  .type _start, @function
_start:
  .cfi_startproc
  .cfi_undefined rip
  endbr64
  xorl %ebp, %ebp
  movq %rdx, %r9
  popq %rsi
  movq %rsp, %rdx
  andq $-16, %rsp
  pushq %rax
  pushq %rsp
  xorl %r8d, %r8d
  xorl %ecx, %ecx
  movq main@GOTPCREL(%rip), %rdi
  call *__libc_start_main@GOTPCREL(%rip)
  hlt
  .cfi_endproc
  .size _start, . - _start

  .section .rodata
  .globl _IO_stdin_used
  .type _IO_stdin_used, @object
  .size _IO_stdin_used, 4
  .p2align 2
_IO_stdin_used:
  .long 0x20001
  .text
)");

/* layout.ld: the library's read-only data beside its headers and symbol tables, ahead of its code. The
   default layout gives that data a segment of its own after the code, so the loader maps four segments;
   here it maps three, read-only, executable and writable, one mmap fewer at each load. The code still has
   pages of its own: nothing but code is executable. Added to the default script (INSERT), not a
   replacement of it. */
SECTIONS
{
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .rodata1 : { *(.rodata1) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : ONLY_IF_RO { KEEP (*(.eh_frame)) *(.eh_frame.*) }
}
INSERT BEFORE .init;

/* The zero-filled data written out with the rest of the writable data: when it begins past the file's last
   page the loader maps it anonymously, one mmap more at each load. It is a few bytes. */
SECTIONS
{
  .data : { *(.data .data.* .gnu.linkonce.d.*) *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON) }
}
INSERT BEFORE .bss;

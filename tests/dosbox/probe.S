# PROBE.COM: asks DOS itself which names its find first / find next give.
#
# Reads D:\PATTERNS.TXT, one command a line:
#   C path          change directory (int 21h AH=3Bh) on the current drive
#   F aa pattern    find first / find next with attribute set aa (two hex
#                   digits) and the pattern as given
# and writes D:\OUT.TXT:
#   the command line itself, then for F one line per entry found
#   "NAME aa ssssssss ddddtttt" (attribute, size, date and time in hex),
#   then "= ee", the status that ended it (hex; 00 for a good change of
#   directory), and "END" after the last command, so that a cut-off run shows.
#
# Build: as --32 -o probe.o probe.S
#        ld -m elf_i386 --oformat binary -Ttext 0x100 -o PROBE.COM probe.o

        .code16
        .intel_syntax noprefix
        .text
        .globl _start

        .set INSIZE, 0xC000      # room for PATTERNS.TXT
        .set OUTSIZE, 0x1000     # output is written in blocks of this size
        .set LINEMAX, 200

_start:
        cld
        mov     ah, 0x1a                # our own DTA
        mov     dx, offset dta
        int     0x21

        mov     ax, 0x3d00              # open D:\PATTERNS.TXT for reading
        mov     dx, offset inname
        int     0x21
        jc      fail_input
        mov     bx, ax
        mov     ah, 0x3f
        mov     cx, INSIZE
        mov     dx, offset inbuf
        int     0x21
        jc      fail_input
        cmp     ax, INSIZE              # a full buffer means the list was cut
        jae     fail_input
        mov     [inlen], ax
        mov     ah, 0x3e
        int     0x21

        mov     ah, 0x3c                # create D:\OUT.TXT
        xor     cx, cx
        mov     dx, offset outname
        int     0x21
        jc      fail_output
        mov     [outh], ax
        mov     word ptr [outpos], offset outbuf

        mov     si, offset inbuf
        mov     ax, [inlen]
        add     ax, si
        mov     [inend], ax

next_line:
        cmp     si, [inend]
        jae     all_done
        mov     di, offset linebuf
copy_char:
        cmp     si, [inend]
        jae     end_of_line
        lodsb
        cmp     al, 10
        je      end_of_line
        cmp     al, 13
        je      copy_char
        cmp     di, offset linebuf + LINEMAX
        jae     copy_char               # overlong lines are cut
        stosb
        jmp     copy_char
end_of_line:
        mov     byte ptr [di], 0
        mov     al, [linebuf]
        cmp     al, 'F'
        je      do_find
        cmp     al, 'C'
        je      do_cd
        jmp     next_line

do_cd:
        call    echo_line
        mov     ah, 0x3b
        mov     dx, offset linebuf + 2
        int     0x21
        jc      cd_status
        xor     ax, ax
cd_status:
        call    put_status
        jmp     next_line

do_find:
        call    echo_line
        mov     al, [linebuf + 2]
        call    hex_value
        mov     cl, 4
        shl     al, cl
        mov     ch, al
        mov     al, [linebuf + 3]
        call    hex_value
        or      al, ch
        xor     cx, cx
        mov     cl, al
        mov     ah, 0x4e
        mov     dx, offset linebuf + 5
        int     0x21
find_loop:
        jc      find_end
        call    put_entry
        mov     ah, 0x4f
        int     0x21
        jmp     find_loop
find_end:
        call    put_status
        jmp     next_line

all_done:
        mov     si, offset endtext
        call    put_asciz
        call    put_crlf
        call    flush
        mov     ah, 0x3e
        mov     bx, [outh]
        int     0x21
        mov     ax, 0x4c00
        int     0x21

fail_input:
        mov     dx, offset inerror
        jmp     fail
fail_output:
        mov     dx, offset outerror
fail:
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4c01
        int     0x21

# AL: a hex digit character -> its value
hex_value:
        sub     al, '0'
        cmp     al, 9
        jbe     1f
        sub     al, 7
1:      and     al, 0x0f
        ret

# The current command line and a line end.
echo_line:
        push    si
        mov     si, offset linebuf
        call    put_asciz
        call    put_crlf
        pop     si
        ret

# "= ee" for the status in AL, and a line end.
put_status:
        push    ax
        mov     al, '='
        call    put_char
        mov     al, ' '
        call    put_char
        pop     ax
        call    put_hex2
        call    put_crlf
        ret

# One entry of the DTA: name, attribute, size, date and time.
put_entry:
        push    si
        mov     si, offset dta + 0x1e
        call    put_asciz
        mov     al, ' '
        call    put_char
        mov     al, [dta + 0x15]
        call    put_hex2
        mov     al, ' '
        call    put_char
        mov     ax, [dta + 0x1c]
        call    put_hex4
        mov     ax, [dta + 0x1a]
        call    put_hex4
        mov     al, ' '
        call    put_char
        mov     ax, [dta + 0x18]
        call    put_hex4
        mov     ax, [dta + 0x16]
        call    put_hex4
        call    put_crlf
        pop     si
        ret

# SI: a zero-terminated text (SI is left after it)
put_asciz:
        lodsb
        or      al, al
        jz      1f
        call    put_char
        jmp     put_asciz
1:      ret

put_crlf:
        mov     al, 13
        call    put_char
        mov     al, 10
        jmp     put_char

put_hex4:
        push    ax
        mov     al, ah
        call    put_hex2
        pop     ax
put_hex2:
        push    ax
        shr     al, 1
        shr     al, 1
        shr     al, 1
        shr     al, 1
        call    put_nibble
        pop     ax
        and     al, 0x0f
put_nibble:
        and     al, 0x0f
        add     al, '0'
        cmp     al, '9'
        jbe     put_char
        add     al, 7
# AL: one character into the output block; a full block is written out.
put_char:
        push    di
        mov     di, [outpos]
        mov     [di], al
        inc     di
        mov     [outpos], di
        pop     di
        cmp     word ptr [outpos], offset outbuf + OUTSIZE
        jb      1f
        call    flush
1:      ret

flush:
        push    ax
        push    bx
        push    cx
        push    dx
        mov     ah, 0x40
        mov     bx, [outh]
        mov     cx, [outpos]
        sub     cx, offset outbuf
        mov     dx, offset outbuf
        int     0x21
        jc      fail_output
        mov     word ptr [outpos], offset outbuf
        pop     dx
        pop     cx
        pop     bx
        pop     ax
        ret

inname:   .asciz "D:\\PATTERNS.TXT"
outname:  .asciz "D:\\OUT.TXT"
endtext:  .asciz "END"
inerror:  .ascii "probe: cannot read D:\\PATTERNS.TXT\r\n$"
outerror: .ascii "probe: cannot write D:\\OUT.TXT\r\n$"

        .balign 2
inlen:  .word 0
inend:  .word 0
outh:   .word 0
outpos: .word 0

# Buffers follow the image; a .COM owns its whole 64 KiB segment.
image_end:
        .set dta, image_end
        .set linebuf, dta + 0x80
        .set outbuf, linebuf + LINEMAX + 2
        .set inbuf, outbuf + OUTSIZE

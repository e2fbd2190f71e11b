; CDTOC.COM: the first CD-ROM drive's table of contents as MSCDEX gives it
; to a DOS program, written as text to standard output:
;
;   DRIVE D
;   TRACKS 1 4
;   LEADOUT 02:58:58 13258
;   TRACK 1 00:02:00 0 40
;   ...
;
; Times are the Red Book addresses MSCDEX returns (minute:second:frame,
; 150 frames ahead of the LBA); the number after a time is its LBA, and
; after a track's LBA comes its control and ADR byte in hex. A failure is
; one line, "ERROR ..." with the request's status word, and exit code 1.
;
; Build: nasm -f bin -o CDTOC.COM cdtoc.asm

        org     100h

start:
        mov     ax, 1500h               ; MSCDEX: how many CD drives, which first
        xor     bx, bx
        int     2Fh
        or      bx, bx
        jnz     have_drive
        mov     dx, no_mscdex
        call    puts
        jmp     fail
have_drive:
        mov     [drive], cx
        mov     dx, drive_text
        call    puts
        mov     dl, [drive]
        add     dl, 'A'
        call    putc
        call    newline

        ; Audio Disk Info: the first and last track and the lead-out.
        mov     byte [block], 10
        call    ioctl_input
        jc      request_failed
        mov     dx, tracks_text
        call    puts
        xor     ah, ah
        mov     al, [block + 1]
        mov     [first], al
        call    putdec
        mov     dl, ' '
        call    putc
        xor     ah, ah
        mov     al, [block + 2]
        mov     [last], al
        call    putdec
        call    newline
        mov     dx, leadout_text
        call    puts
        call    put_address
        call    newline

        ; Audio Track Info for every track from the first to the last.
        mov     al, [first]
        mov     [track], al
next_track:
        mov     al, [track]
        cmp     al, [last]
        ja      done
        mov     byte [block], 11
        mov     [block + 1], al
        call    ioctl_input
        jc      request_failed
        mov     dx, track_text
        call    puts
        xor     ah, ah
        mov     al, [track]
        call    putdec
        mov     dl, ' '
        call    putc
        call    put_address_at_2
        mov     dl, ' '
        call    putc
        mov     al, [block + 6]
        call    puthex
        call    newline
        inc     byte [track]
        jmp     next_track

done:
        mov     ax, 4C00h
        int     21h

request_failed:
        mov     dx, error_text
        call    puts
        mov     ax, [request + 3]
        push    ax
        mov     al, ah
        call    puthex
        pop     ax
        call    puthex
        call    newline
fail:
        mov     ax, 4C01h
        int     21h

; IOCTL INPUT to the drive with the control block in block. CF set when the
; request's status has its error bit (15) or lacks its done bit (8).
ioctl_input:
        mov     byte [request], 26
        mov     byte [request + 1], 0
        mov     byte [request + 2], 3   ; IOCTL INPUT
        mov     word [request + 3], 0
        mov     byte [request + 13], 0
        mov     word [request + 14], block
        mov     [request + 16], cs
        mov     word [request + 18], 7
        mov     word [request + 20], 0
        mov     word [request + 22], 0
        mov     word [request + 24], 0
        push    cs
        pop     es
        mov     bx, request
        mov     cx, [drive]
        mov     ax, 1510h
        int     2Fh
        mov     ax, [request + 3]
        test    ax, 8000h
        jnz     .bad
        test    ax, 0100h
        jz      .bad
        clc
        ret
.bad:
        stc
        ret

; The Red Book address at block + 3 (frame, second, minute, unused) as
; "mm:ss:ff LBA". put_address_at_2 takes it from block + 2 instead.
put_address_at_2:
        mov     si, block + 2
        jmp     put_address_si
put_address:
        mov     si, block + 3
put_address_si:
        xor     ah, ah
        mov     al, [si + 2]
        call    put2
        mov     dl, ':'
        call    putc
        mov     al, [si + 1]
        call    put2
        mov     dl, ':'
        call    putc
        mov     al, [si]
        call    put2
        mov     dl, ' '
        call    putc
        ; LBA = (minute * 60 + second) * 75 + frame - 150, in DX:AX
        xor     ah, ah
        mov     al, [si + 2]
        mov     bx, 60
        mul     bx
        xor     bh, bh
        mov     bl, [si + 1]
        add     ax, bx
        mov     bx, 75
        mul     bx
        xor     bh, bh
        mov     bl, [si]
        add     ax, bx
        adc     dx, 0
        sub     ax, 150
        sbb     dx, 0
        jmp     putdec32

; AL as two decimal digits.
put2:
        xor     ah, ah
        mov     bl, 10
        div     bl
        push    ax
        mov     dl, al
        add     dl, '0'
        call    putc
        pop     ax
        mov     dl, ah
        add     dl, '0'
        jmp     putc

; AX in decimal.
putdec:
        xor     dx, dx
; DX:AX in decimal (a negative value as 0: no track starts before the disc).
putdec32:
        test    dx, 8000h
        jz      .positive
        xor     ax, ax
        xor     dx, dx
.positive:
        mov     di, digits_end
.more:
        ; DX:AX / 10, one 16-bit half at a time
        mov     cx, ax
        mov     ax, dx
        xor     dx, dx
        mov     bx, 10
        div     bx
        push    ax                      ; high quotient
        mov     ax, cx
        div     bx                      ; remainder in DX
        dec     di
        add     dl, '0'
        mov     [di], dl
        pop     dx
        mov     cx, ax
        or      cx, dx
        jnz     .more
        mov     cx, digits_end
        sub     cx, di
        mov     dx, di
        jmp     write

; AL as two hex digits.
puthex:
        push    ax
        shr     al, 4
        call    .digit
        pop     ax
        and     al, 0Fh
.digit:
        cmp     al, 10
        jb      .number
        add     al, 'A' - 10
        jmp     .out
.number:
        add     al, '0'
.out:
        mov     dl, al
        jmp     putc

newline:
        mov     dx, crlf
        mov     cx, 2
        jmp     write

; DL to standard output.
putc:
        mov     [char], dl
        mov     dx, char
        mov     cx, 1
        jmp     write

; The text at DX up to its 0 byte.
puts:
        mov     di, dx
        xor     cx, cx
.count:
        cmp     byte [di], 0
        je      write
        inc     di
        inc     cx
        jmp     .count

; CX bytes at DX to standard output, through DOS so that the shell's
; redirection takes them.
write:
        mov     ah, 40h
        mov     bx, 1
        int     21h
        ret

no_mscdex       db "ERROR no CD-ROM drive (MSCDEX not loaded)", 13, 10, 0
drive_text      db "DRIVE ", 0
tracks_text     db "TRACKS ", 0
leadout_text    db "LEADOUT ", 0
track_text      db "TRACK ", 0
error_text      db "ERROR IOCTL INPUT status ", 0
crlf            db 13, 10

drive           dw 0
first           db 0
last            db 0
track           db 0
char            db 0
digits          times 10 db 0
digits_end:
block           times 8 db 0
request         times 26 db 0

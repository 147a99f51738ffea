/* The built archive and music, included byte for byte. MIPO_DAR_FILE and
   MIPO_BGM_FILE are defined by the build as quoted paths (quoted, because
   the preprocessor would replace a word of a bare path such as "linux"). */
        .section .rodata
        .balign 16
        .globl mipo_hack_dar
mipo_hack_dar:
        .incbin MIPO_DAR_FILE
        .globl mipo_hack_dar_end
mipo_hack_dar_end:
        .balign 16
        .globl mipo_hack_bgm
mipo_hack_bgm:
        .incbin MIPO_BGM_FILE
        .globl mipo_hack_bgm_end
mipo_hack_bgm_end:
        .section .note.GNU-stack,"",@progbits

/* Sizes shared by the C++ side of the cooperative threads and the switches in
   task/switch/; plain macros so that the assembler can read them too. */
#ifndef YQTB_TASK_LAYOUT_H
#define YQTB_TASK_LAYOUT_H

/* The shared stack area every thread runs on, and the size of each save block. */
#define YQTB_THREAD_AREA_SIZE 65536

/* Per calling convention: YQTB_THREAD_FRAME, the bytes that g_thread_switch
   pushes (a suspended context's frame); YQTB_THREAD_FIRST_USED, the used
   stack of a new thread, whose first frame g_thread_prepare lays; and
   YQTB_THREAD_GUARD_SIZE, the inaccessible pages right below the area, where a
   runaway thread faults. The frame's own layout is private to the
   convention's switch file. */
#if defined(__x86_64__) && !defined(_WIN64) && !defined(__CYGWIN__)
/* task/switch/x86_64_sysv.S: the register frame, then g_thread_begin, the
   entry routine and the thread. */
#define YQTB_THREAD_FRAME 56
#define YQTB_THREAD_FIRST_USED (YQTB_THREAD_FRAME + 24)
#define YQTB_THREAD_GUARD_SIZE 4096
#elif defined(__x86_64__) && defined(_WIN64)
/* task/switch/x86_64_win64.S: the register frame, then g_thread_begin and
   its frame of 40 bytes with a zero return address above it. */
#define YQTB_THREAD_FRAME 264
#define YQTB_THREAD_FIRST_USED (YQTB_THREAD_FRAME + 56)
#define YQTB_THREAD_GUARD_SIZE 4096
#elif defined(__aarch64__) && !defined(_WIN32) && !defined(__APPLE__)
/* task/switch/aarch64_aapcs64.S: the register frame alone; its x30 slot
   returns into g_thread_begin. The guard covers the largest page size. */
#define YQTB_THREAD_FRAME 176
#define YQTB_THREAD_FIRST_USED YQTB_THREAD_FRAME
#define YQTB_THREAD_GUARD_SIZE 65536
#else
#error "task/layout.h: no context switch for this processor and system; see cmake/thread_switch.cmake"
#endif

#endif

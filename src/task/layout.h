/* Sizes shared by the C++ side of the cooperative threads and the switch in
   switch.S; plain macros so that the assembler can read them too. */
#ifndef YQTB_TASK_LAYOUT_H
#define YQTB_TASK_LAYOUT_H

/* The shared stack area every thread runs on, and the size of each save block. */
#define YQTB_THREAD_AREA_SIZE 65536
/* The PROT_NONE page right below the area: a runaway thread faults there. */
#define YQTB_THREAD_GUARD_SIZE 4096

/* Bytes that g_thread_switch pushes, lowest address first:
   MXCSR (4), x87 control word (2), padding (2), r15, r14, r13, r12, rbx, rbp. */
#define YQTB_THREAD_FRAME 56
#define YQTB_THREAD_FRAME_MXCSR 0
#define YQTB_THREAD_FRAME_FPUCW 4

/* A new thread's first frame: the register frame, then the address where the
   first switch returns (g_thread_begin), the entry routine, and the thread. */
#define YQTB_THREAD_FIRST_USED (YQTB_THREAD_FRAME + 24)

#endif

;;; 50yqtb-mode.el --- yqtb-mode for every Emacs of the system  -*- lexical-binding: t; coding: utf-8 -*-
;; Read at start-up (Debian's site-start.d): .yqtb books open in yqtb-mode,
;; read as UTF-8 or Shift_JIS, and eglot starts yqtbc --lsp for them.
(autoload 'yqtb-mode "yqtb-mode" "Major mode for YQTB books." t)
(autoload 'yqtb-file-coding "yqtb-mode")
(add-to-list 'auto-mode-alist '("\\.yqtb\\'" . yqtb-mode))
(add-to-list 'file-coding-system-alist '("\\.yqtb\\'" . yqtb-file-coding))
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs '(yqtb-mode "yqtbc" "--lsp")))

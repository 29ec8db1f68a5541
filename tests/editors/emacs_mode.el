;;; emacs_mode.el --- yqtb-mode in Emacs, and eglot with yqtbc --lsp  -*- lexical-binding: t; coding: utf-8 -*-
;; Run by emacs_mode.sh: the faces at chosen places, the coding of a
;; Shift_JIS book, the compile command, then (where eglot is installed) the
;; server's diagnostics and a definition followed. A failure ends Emacs with
;; status 1.

(require 'yqtb-mode)
(defvar yqtb-test-failures 0)

(defun yqtb-test-check (ok what)
  (unless ok
    (setq yqtb-test-failures (1+ yqtb-test-failures))
    (princ (format "FAILED: %s\n" what))))

(defun yqtb-test-face-at (line text)
  "The face of the first character of TEXT on LINE (from 1)."
  (goto-char (point-min))
  (forward-line (1- line))
  (if (search-forward text (line-end-position) t)
      (get-text-property (match-beginning 0) 'face)
    'no-such-text))

(find-file (getenv "YQTB_FIXTURE"))
(font-lock-ensure)
(yqtb-test-check (eq major-mode 'yqtb-mode) "the mode")
(yqtb-test-check (eq (coding-system-base buffer-file-coding-system) 'utf-8) "a UTF-8 book")
(dolist (place '((1 "森" font-lock-comment-face)
                 (2 "$" font-lock-builtin-face) (2 "chapter" font-lock-keyword-face) (2 "第一章" font-lock-string-face)
                 (4 "nmae" font-lock-variable-name-face)
                 (5 "おはよう" nil) (5 "<b>" font-lock-type-face) (5 "&copy;" font-lock-preprocessor-face)
                 (6 "forest" font-lock-function-name-face)
                 (8 "forest" font-lock-constant-face)
                 (10 "left" font-lock-function-name-face) (10 "左の" font-lock-string-face) (10 "<i>" font-lock-type-face)))
  (let ((face (yqtb-test-face-at (nth 0 place) (nth 1 place))))
    (yqtb-test-check (equal face (nth 2 place))
                     (format "line %d \"%s\": %S, not %S" (nth 0 place) (nth 1 place) face (nth 2 place)))))
(yqtb-test-check (equal compile-command "yqtbc --diagnostics=editor book.yqtb") (format "compile-command %S" compile-command))

(find-file (getenv "YQTB_SHIFT_JIS"))
(yqtb-test-check (memq (coding-system-base buffer-file-coding-system) '(japanese-cp932 cp932))
                 (format "a Shift_JIS book: %S" buffer-file-coding-system))
(goto-char (point-min))
(forward-line 1)
(yqtb-test-check (looking-at "\\$chapter=第一章　出発") "the Shift_JIS book's words")

(when (and (getenv "YQTB_BOOK") (require 'eglot nil t))
  (find-file (getenv "YQTB_BOOK"))
  (let ((eglot-sync-connect t)
        (flymake-no-changes-timeout 0.1))
    ;; The server that yqtb-mode registered with eglot, as M-x eglot finds it.
    (let ((contact (eglot--guess-contact)))
      (yqtb-test-check (equal (nth 3 contact) '("yqtbc" "--lsp")) (format "eglot's contact %S" contact))
      (apply #'eglot contact))
    (let ((waited 0))
      (while (and (< waited 200) (< (length (flymake-diagnostics)) 3))
        (accept-process-output nil 0.1)
        (setq waited (1+ waited))))
    (let ((texts (mapcar (lambda (d) (format "%d: %s" (line-number-at-pos (flymake-diagnostic-beg d))
                                             (flymake-diagnostic-text d)))
                         (flymake-diagnostics))))
      (princ (format "eglot diagnostics:\n  %s\n" (mapconcat #'identity (sort (copy-sequence texts) #'string<) "\n  ")))
      (yqtb-test-check (member "10: yqtbc [YQ3203]: ラベル（rihgt）はページが所属するチャプター内で宣言されていません" texts)
                       "the missing label is an error on line 10"))
    (goto-char (point-min))
    (forward-line 4)
    (forward-char 2)
    (call-interactively #'xref-find-definitions)
    (princ (format "after M-.: line %d: %s\n" (line-number-at-pos)
                   (buffer-substring-no-properties (line-beginning-position) (line-end-position))))
    (yqtb-test-check (equal (line-number-at-pos) 7) "M-. goes to the label")
    (eglot-shutdown (eglot-current-server))))

(kill-emacs (if (zerop yqtb-test-failures) 0 1))

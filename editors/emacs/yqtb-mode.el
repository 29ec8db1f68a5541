;;; yqtb-mode.el --- Major mode for YQTB books  -*- lexical-binding: t; coding: utf-8 -*-

;; Copyright (c) 2026 the yqtb_html developers
;; SPDX-License-Identifier: MIT
;; Keywords: languages
;; Package-Requires: ((emacs "27.1"))

;;; Commentary:

;; Colours a YQTB book as its lines say: comments (#), properties
;; ($name=value), labels (:label), jumps (@label) and choices
;; (@label=caption), with HTML inside values, captions and text.
;; M-x compile runs yqtbc --diagnostics=editor on the book, whose lines
;; compilation mode reads; eglot starts yqtbc --lsp for errors as you type,
;; labels followed (M-.) and renamed (M-x eglot-rename), and completion.

;;; Code:

(defgroup yqtb nil
  "YQTB books and the yqtbc compiler."
  :group 'languages)

(defcustom yqtb-yqtbc-program "yqtbc"
  "The batch compiler that `compile' and eglot start."
  :type 'string)

(defconst yqtb-properties
  '("chapter" "chapter_icon" "index" "index_chapter" "prev" "next" "prev_chapter"
    "next_chapter" "name" "monologue" "keep" "image" "template" "page" "end"
    "speech_open" "speech_close" "monologue_open" "monologue_close" "menu_index" "menu_page" "menu_chapter")
  "The properties the compiler knows.")

(defconst yqtb-font-lock-keywords
  `(("^\\(\\$\\)\\([^=\n]*\\)\\(?:\\(=\\)\\(.*\\)\\)?$"
     (1 'font-lock-builtin-face)
     (2 (if (member (string-trim (match-string 2)) yqtb-properties)
            'font-lock-keyword-face
          'font-lock-variable-name-face))
     (3 'font-lock-builtin-face nil t)
     (4 'font-lock-string-face nil t))
    ("^\\(:\\)\\(.*\\)$"
     (1 'font-lock-builtin-face)
     (2 'font-lock-constant-face))
    ("^\\(@\\)\\([^=\n]*\\)\\(?:\\(=\\)\\(.*\\)\\)?$"
     (1 'font-lock-builtin-face)
     (2 'font-lock-function-name-face)
     (3 'font-lock-builtin-face nil t)
     (4 'font-lock-string-face nil t))
    ("<[^>\n]*>" 0 'font-lock-type-face t)
    ("&#?[0-9A-Za-z]+;" 0 'font-lock-preprocessor-face t))
  "What `yqtb-mode' colours.")

(defvar yqtb-mode-syntax-table
  (let ((table (make-syntax-table)))
    ;; Comments are whole lines that start with #; font lock finds them.
    (modify-syntax-entry ?\" "." table)
    (modify-syntax-entry ?' "." table)
    table)
  "Syntax table of `yqtb-mode'.")

(defun yqtb-syntax-propertize (start end)
  "Mark the comment lines between START and END."
  (goto-char start)
  (funcall (syntax-propertize-rules ("^\\(#\\)" (1 "<"))) start end))

;;;###autoload
(define-derived-mode yqtb-mode text-mode "YQTB"
  "Major mode for YQTB books."
  :syntax-table yqtb-mode-syntax-table
  (setq-local comment-start "#")
  (setq-local comment-start-skip "^#+ *")
  (setq-local comment-end "")
  (setq-local syntax-propertize-function #'yqtb-syntax-propertize)
  (setq-local font-lock-defaults '(yqtb-font-lock-keywords))
  (setq-local compile-command
              (concat yqtb-yqtbc-program " --diagnostics=editor "
                      (if buffer-file-name (shell-quote-argument (file-name-nondirectory buffer-file-name)) ""))))

(modify-syntax-entry ?\n ">" yqtb-mode-syntax-table)

;;;###autoload
(add-to-list 'auto-mode-alist '("\\.yqtb\\'" . yqtb-mode))

;;;###autoload
(defun yqtb-file-coding (arguments)
  "The coding of a book that ARGUMENTS of a file operation name.
UTF-8 for a file that is UTF-8 throughout, else Shift_JIS (CP932)."
  (let ((file (cadr arguments)))
    (when (and (stringp file) (file-readable-p file) (not (file-directory-p file)))
      (with-temp-buffer
        (set-buffer-multibyte nil)
        (insert-file-contents-literally file)
        (let ((decoded (decode-coding-string (buffer-string) 'utf-8-unix t)))
          (if (seq-some (lambda (c) (>= c #x3fff80)) decoded) 'cp932 'utf-8))))))

;;;###autoload
(add-to-list 'file-coding-system-alist '("\\.yqtb\\'" . yqtb-file-coding))

;;;###autoload
(with-eval-after-load 'eglot
  (add-to-list 'eglot-server-programs
               `(yqtb-mode . (,yqtb-yqtbc-program "--lsp"))))

(provide 'yqtb-mode)

;;; yqtb-mode.el ends here

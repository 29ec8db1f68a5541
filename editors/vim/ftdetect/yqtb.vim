" YQTB books: *.yqtb, in UTF-8 or Shift_JIS (CP932).
autocmd BufRead,BufNewFile *.yqtb setfiletype yqtb
" A book that is not UTF-8 is Shift_JIS: read it as CP932, not as Latin-1.
autocmd BufReadPre *.yqtb let s:yqtb_fencs = &fileencodings | set fileencodings=ucs-bom,utf-8,cp932
autocmd BufReadPost *.yqtb if exists('s:yqtb_fencs') | let &fileencodings = s:yqtb_fencs | unlet s:yqtb_fencs | endif

" :compiler yqtbc, then :make: yqtbc's warnings and errors in the quickfix
" list, in the editor form FILE:LINE:COLUMN: error|warning: TEXT (a message
" without a line names the file alone).
if exists('current_compiler')
  finish
endif
let current_compiler = 'yqtbc'
if exists(':CompilerSet') != 2
  command -nargs=* CompilerSet setlocal <args>
endif
let s:cpo_save = &cpo
set cpo&vim
CompilerSet makeprg=yqtbc\ --diagnostics=editor\ %:S
CompilerSet errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:\ %trror:\ %m,%f:\ %tarning:\ %m,%-G%.%#
let &cpo = s:cpo_save
unlet s:cpo_save

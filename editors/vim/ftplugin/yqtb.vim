" YQTB books: comments start with #; :make compiles the book with yqtbc.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1
setlocal comments=:# commentstring=#%s
compiler yqtbc
let b:undo_ftplugin = 'setlocal comments< commentstring< makeprg< errorformat<'

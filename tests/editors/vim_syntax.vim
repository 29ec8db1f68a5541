" Vim's syntax groups at chosen places of fixtures/book.yqtb, and the
" compiler plugin's reading of yqtbc's editor form. Run by vim_syntax.sh:
" failures go to the file named by $YQTB_REPORT, the exit status tells.
let s:failures = []
function! s:expect(line, text, group) abort
  " The column of the text on the line (bytes, from 1).
  let l:column = stridx(getline(a:line), a:text) + 1
  if l:column == 0
    call add(s:failures, printf('line %d holds no "%s"', a:line, a:text))
    return
  endif
  let l:found = synIDattr(synID(a:line, l:column, 1), 'name')
  if l:found !=# a:group
    call add(s:failures, printf('line %d "%s": %s, not %s', a:line, a:text, l:found, a:group))
  endif
endfunction

filetype plugin on
syntax on
edit $YQTB_FIXTURE
if &filetype !=# 'yqtb'
  call add(s:failures, 'filetype: ' . &filetype)
endif
if &fileencoding !=# 'utf-8'
  call add(s:failures, 'fileencoding: ' . &fileencoding)
endif

" line, text at the place, group
let s:table = [
      \ [1, '#', 'yqtbComment'], [1, '森', 'yqtbComment'],
      \ [2, '$', 'yqtbSignal'], [2, 'chapter', 'yqtbKnownProperty'], [2, '=', 'yqtbValueSign'], [2, '第一章', 'yqtbValue'],
      \ [3, 'name', 'yqtbKnownProperty'], [3, 'アキ', 'yqtbValue'],
      \ [4, 'nmae', 'yqtbProperty'], [4, 'typo', 'yqtbValue'],
      \ [5, 'おはよう', ''], [5, '<b>', 'yqtbTag'], [5, '今日は', ''], [5, '&copy;', 'yqtbEntity'],
      \ [6, '@', 'yqtbSignal'], [6, 'forest', 'yqtbJump'],
      \ [8, ':', 'yqtbSignal'], [8, 'forest', 'yqtbLabel'],
      \ [9, '森の', ''],
      \ [10, 'left', 'yqtbJump'], [10, '=', 'yqtbCaptionSign'], [10, '左の', 'yqtbCaption'], [10, '<i>', 'yqtbTag'],
      \ [11, 'right', 'yqtbJump'], [11, '右の', 'yqtbCaption'],
      \ [12, '@', 'yqtbSignal'],
      \ ]
for [s:line, s:text, s:group] in s:table
  call s:expect(s:line, s:text, s:group)
endfor

" :compiler yqtbc (set by the filetype plugin) reads the editor form.
if &l:makeprg !=# 'yqtbc --diagnostics=editor %:S'
  call add(s:failures, 'makeprg: ' . &l:makeprg)
endif
" :make with the plugin's errorformat, on lines that yqtbc would print.
let s:printed = tempname()
call writefile(['book.yqtb:4:2: warning: [nmae] このコンパイラでは認識されないプロパティがあります',
      \ 'book.yqtb:12:1: error: ラベル（x）はページが所属するチャプター内で宣言されていません',
      \ 'book.yqtb: warning: 使用されているファイルが見つかりません：/b/x.png',
      \ '== 続行不可能なエラーによりコンパイルを中止します =='], s:printed)
let &l:makeprg = 'cat ' . shellescape(s:printed)
silent make!
let s:found = map(getqflist(), {_, e -> [e.lnum, e.col, e.type, e.text]})
let s:wanted = [[4, 2, 'w', '[nmae] このコンパイラでは認識されないプロパティがあります'],
      \ [12, 1, 'e', 'ラベル（x）はページが所属するチャプター内で宣言されていません'],
      \ [0, 0, 'w', '使用されているファイルが見つかりません：/b/x.png']]
if s:found != s:wanted
  call add(s:failures, 'quickfix: ' . string(s:found))
endif

" A Shift_JIS book is read as CP932, and the setting is the user's again after it.
let s:fencs = &fileencodings
edit $YQTB_SHIFT_JIS
if &fileencoding !=# 'cp932' || getline(2) !=# '$chapter=第一章　出発' || &fileencodings !=# s:fencs
  call add(s:failures, 'Shift_JIS book: ' . &fileencoding . ', ' . &fileencodings)
endif

call writefile(s:failures, $YQTB_REPORT)
if empty(s:failures)
  qall!
endif
cquit!

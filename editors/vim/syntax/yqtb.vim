" Vim syntax for YQTB books: a signal at the start of a line makes it a
" property ($name=value), a label (:label), a jump (@label) or a choice
" (@label=caption); # starts a comment; every other line is the page's text.
" Values, captions and text may hold HTML.
if exists('b:current_syntax')
  finish
endif

syntax match yqtbComment "^#.*$" contains=@Spell
syntax match yqtbProperty "^\$[^=]*" contains=yqtbSignal,yqtbKnownProperty nextgroup=yqtbValueSign
syntax keyword yqtbKnownProperty contained chapter chapter_icon index index_chapter prev next
syntax keyword yqtbKnownProperty contained prev_chapter next_chapter name monologue keep image template page end
syntax keyword yqtbKnownProperty contained speech_open speech_close monologue_open monologue_close menu_index menu_page menu_chapter
syntax match yqtbValueSign "=" contained nextgroup=yqtbValue
syntax match yqtbValue ".*$" contained contains=yqtbTag,yqtbEntity
syntax match yqtbLabel "^:.*$" contains=yqtbSignal
syntax match yqtbJump "^@[^=]*" contains=yqtbSignal nextgroup=yqtbCaptionSign
syntax match yqtbCaptionSign "=" contained nextgroup=yqtbCaption
syntax match yqtbCaption ".*$" contained contains=yqtbTag,yqtbEntity,@Spell
syntax match yqtbSignal "^[$:@]" contained
syntax match yqtbTag "<[^>]*>"
syntax match yqtbEntity "&#\=[0-9A-Za-z]\+;"

highlight default link yqtbComment Comment
highlight default link yqtbSignal Special
highlight default link yqtbProperty Identifier
highlight default link yqtbKnownProperty Keyword
highlight default link yqtbValueSign Operator
highlight default link yqtbValue String
highlight default link yqtbLabel Label
highlight default link yqtbJump Function
highlight default link yqtbCaptionSign Operator
highlight default link yqtbCaption String
highlight default link yqtbTag Tag
highlight default link yqtbEntity Character

let b:current_syntax = 'yqtb'

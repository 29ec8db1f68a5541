-- Neovim (Debian's) with the editors' files and yqtbc --lsp on a book with
-- errors: its diagnostics, a definition followed, a label renamed. Each
-- step is written as a transcript on standard output (and to
-- $YQTB_TRANSCRIPT when set); a failed check ends Neovim with status 1.
local transcript = {}
local failures = 0

local function say(format, ...)
  local line = string.format(format, ...)
  table.insert(transcript, line)
  io.stdout:write(line .. '\n')
end

local function check(ok, what)
  if not ok then
    failures = failures + 1
    say('FAILED: %s', what)
  end
end

local function diagnostics()
  local found = vim.diagnostic.get(0)
  table.sort(found, function(a, b) return a.lnum < b.lnum or (a.lnum == b.lnum and a.col < b.col) end)
  return found
end

local function show_diagnostics()
  for _, d in ipairs(diagnostics()) do
    local kind = d.severity == vim.diagnostic.severity.ERROR and 'error' or 'warning'
    say('  %d:%d %s: %s [%s]', d.lnum + 1, d.col + 1, kind, d.message, tostring(d.code))
  end
end

vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('YQTB_BOOK')))
say(':edit %s    (filetype=%s, fileencoding=%s)', vim.fn.expand('%:t'), vim.bo.filetype, vim.bo.fileencoding)
check(vim.bo.filetype == 'yqtb', 'the filetype is yqtb')

-- The compile's findings, once the server has published them.
check(vim.wait(20000, function() return #vim.diagnostic.get(0) >= 3 end, 50), 'diagnostics arrive')
local clients = vim.lsp.buf_get_clients(0)
local client = clients[next(clients)]
say('language server: %s (%s), positions in %s', client and client.name or '?',
    table.concat(client and client.config.cmd or {}, ' '), client and client.offset_encoding or '?')
say('vim.diagnostic.get(0):')
show_diagnostics()
local found = diagnostics()
check(#found == 3, 'three diagnostics')
check(found[1] and found[1].lnum == 2 and found[1].severity == vim.diagnostic.severity.WARN and
      found[1].message:find('[nmae]', 1, true) ~= nil, 'the typo is warned of on line 3')
check(found[3] and found[3].lnum == 9 and found[3].col == 0 and found[3].severity == vim.diagnostic.severity.ERROR and
      found[3].message == 'ラベル（rihgt）はページが所属するチャプター内で宣言されていません', 'the missing label is an error on line 10')

-- Go to definition from a jump.
vim.api.nvim_win_set_cursor(0, { 5, 3 })
say(':call cursor(5, 4) | lua vim.lsp.buf.definition()    on "%s"', vim.fn.getline(5))
vim.lsp.buf.definition()
check(vim.wait(10000, function() return vim.api.nvim_win_get_cursor(0)[1] == 7 end, 50), 'the definition is followed')
local at = vim.api.nvim_win_get_cursor(0)
say('  the cursor is on %d:%d: "%s"', at[1], at[2] + 1, vim.fn.getline(at[1]))
check(at[2] == 1, 'the cursor is on the label name')

-- Rename the label with its uses.
say(":lua vim.lsp.buf.rename('woods')")
vim.lsp.buf.rename('woods')
check(vim.wait(10000, function() return vim.fn.getline(7) == ':woods' end, 50), 'the label is renamed')
for number, line in ipairs(vim.api.nvim_buf_get_lines(0, 0, -1, false)) do
  if line:find('woods', 1, true) then say('  %d: %s', number, line) end
end
check(vim.fn.getline(5) == '@woods' and vim.fn.getline(14) == '@woods', 'the jumps follow the label')

-- A name that another page uses is refused.
local params = vim.lsp.util.make_position_params()
params.newName = 'left'
local answers = vim.lsp.buf_request_sync(0, 'textDocument/rename', params, 10000) or {}
local refused = nil
for _, answer in pairs(answers) do
  local err = answer.err or answer.error
  refused = err and err.message
end
say(":lua vim.lsp.buf.rename('left')    refused: %s", tostring(refused))
check(refused == 'ページで指定されているラベル（left）は既に3ページ[12行目]で使用されています', 'a taken name is refused')

-- Mend the choice: the errors go with the change.
vim.api.nvim_buf_set_lines(0, 9, 10, false, { '@left=もう一度左へ' })
say(':10s/.*/@left=もう一度左へ/')
check(vim.wait(10000, function() return #vim.diagnostic.get(0) == 2 end, 50), 'the error goes with the mended line')
show_diagnostics()

if os.getenv('YQTB_TRANSCRIPT') then vim.fn.writefile(transcript, os.getenv('YQTB_TRANSCRIPT')) end
say(failures == 0 and 'passed' or string.format('%d failed', failures))
vim.cmd(failures == 0 and 'qall!' or 'cquit!')

-- Neovim: yqtbc --lsp for every YQTB book (errors as you type, labels
-- followed and renamed, completion after $ and @). Set vim.g.yqtb_lsp = false
-- before it loads to start it yourself instead.
if vim.g.yqtb_lsp == false then
  return
end
local client_id
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'yqtb',
  callback = function(event)
    if vim.fn.executable('yqtbc') ~= 1 then
      return
    end
    if not client_id or vim.lsp.client_is_stopped(client_id) then
      client_id = vim.lsp.start_client({ name = 'yqtbc', cmd = { 'yqtbc', '--lsp' } })
    end
    if client_id then
      vim.lsp.buf_attach_client(event.buf, client_id)
    end
  end,
})

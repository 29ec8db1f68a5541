// The YQTB extension: starts yqtbc --lsp for YQTB books and offers the
// compile task whose output the yqtbc problem matchers read.
'use strict';
const vscode = require('vscode');
const { LanguageClient } = require('vscode-languageclient/node');

let client;

function yqtbc() {
  return vscode.workspace.getConfiguration('yqtb').get('yqtbcPath') || 'yqtbc';
}

// yqtbc --diagnostics=editor on the book: its lines go to the Problems panel.
function compileTask(definition) {
  const file = definition.file || '${file}';
  const execution = new vscode.ProcessExecution(yqtbc(), ['--diagnostics=editor', file]);
  const task = new vscode.Task(definition, vscode.TaskScope.Workspace, 'compile', 'yqtbc', execution,
    ['$yqtbc', '$yqtbc-file']);
  task.group = vscode.TaskGroup.Build;
  return task;
}

function activate(context) {
  client = new LanguageClient('yqtb', 'YQTB (yqtbc --lsp)', { command: yqtbc(), args: ['--lsp'] },
    { documentSelector: [{ language: 'yqtb' }] });
  client.start();
  context.subscriptions.push(vscode.tasks.registerTaskProvider('yqtbc', {
    provideTasks: () => [compileTask({ type: 'yqtbc' })],
    resolveTask: (task) => compileTask(task.definition),
  }));
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };

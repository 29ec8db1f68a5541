#include "ui/gtk/layout.h"

namespace n_ui_gtk {

namespace {

const t_template_control k_controls[] = {
    {2, kind_default_button, "キャンセル", 402, 144, 50, 14},
    {1001, kind_edit, "", 12, 18, 438, 114},
    {-1, kind_label, "メッセージ", 12, 6, 31, 8},
    {1, kind_button, "再コンパイル", 204, 144, 50, 14},
};

const t_dialog_template k_template = {
    "YQTB converter for html", 460, 166, k_controls, static_cast<int>(sizeof k_controls / sizeof k_controls[0]),
};

}  // namespace

const t_dialog_template& converter_template() { return k_template; }

}  // namespace n_ui_gtk

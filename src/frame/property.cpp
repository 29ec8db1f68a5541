// t_property: the nodes of the property tree, their children and values.
#include "frame/property.h"

namespace n_frame {

template class t_assoc<t_text_property*, t_text_property*, n_memory::t_allocator>;
template class t_property<char, n_character::t_string, n_memory::t_allocator>;

}  // namespace n_frame

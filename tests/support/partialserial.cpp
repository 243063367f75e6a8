// A serial library that exports only some of the sp_* names: each name is left out when
// KORBI_HIDE_<name> is defined. Each answers 0 whatever it is given: success, nothing, no text.

#define KORBI_EXPORT(name) \
  extern "C" __attribute__((visibility("default"))) int name(void) { return 0; }

#ifndef KORBI_HIDE_sp_list_ports
// Each use of the macro expands to a whole function definition, so it takes no semicolon. C
// linkage keeps the plain name for lookup by symbol, and default visibility keeps it exported even
// when the build hides symbols. Defining KORBI_HIDE_sp_open, for example, drops that one name and
// leaves the other 21. The functions ignore their arguments and write nothing through pointers, so
// a caller's output variable keeps the value it had before the call, even though the 0 returned
// reads as success; callers must initialise such variables themselves.
KORBI_EXPORT(sp_list_ports)
#endif
#ifndef KORBI_HIDE_sp_get_port_name
KORBI_EXPORT(sp_get_port_name)
#endif
#ifndef KORBI_HIDE_sp_free_port_list
KORBI_EXPORT(sp_free_port_list)
#endif
#ifndef KORBI_HIDE_sp_get_port_by_name
KORBI_EXPORT(sp_get_port_by_name)
#endif
#ifndef KORBI_HIDE_sp_free_port
KORBI_EXPORT(sp_free_port)
#endif
#ifndef KORBI_HIDE_sp_get_port_usb_product
KORBI_EXPORT(sp_get_port_usb_product)
#endif
#ifndef KORBI_HIDE_sp_get_port_usb_serial
KORBI_EXPORT(sp_get_port_usb_serial)
#endif
#ifndef KORBI_HIDE_sp_open
KORBI_EXPORT(sp_open)
#endif
#ifndef KORBI_HIDE_sp_set_xon_xoff
KORBI_EXPORT(sp_set_xon_xoff)
#endif
#ifndef KORBI_HIDE_sp_flush
KORBI_EXPORT(sp_flush)
#endif
#ifndef KORBI_HIDE_sp_blocking_write
KORBI_EXPORT(sp_blocking_write)
#endif
#ifndef KORBI_HIDE_sp_nonblocking_write
KORBI_EXPORT(sp_nonblocking_write)
#endif
#ifndef KORBI_HIDE_sp_input_waiting
KORBI_EXPORT(sp_input_waiting)
#endif
#ifndef KORBI_HIDE_sp_nonblocking_read
KORBI_EXPORT(sp_nonblocking_read)
#endif
#ifndef KORBI_HIDE_sp_new_event_set
KORBI_EXPORT(sp_new_event_set)
#endif
#ifndef KORBI_HIDE_sp_add_port_events
KORBI_EXPORT(sp_add_port_events)
#endif
#ifndef KORBI_HIDE_sp_wait
KORBI_EXPORT(sp_wait)
#endif
#ifndef KORBI_HIDE_sp_free_event_set
KORBI_EXPORT(sp_free_event_set)
#endif
#ifndef KORBI_HIDE_sp_close
KORBI_EXPORT(sp_close)
#endif
#ifndef KORBI_HIDE_sp_last_error_code
KORBI_EXPORT(sp_last_error_code)
#endif
#ifndef KORBI_HIDE_sp_last_error_message
KORBI_EXPORT(sp_last_error_message)
#endif
#ifndef KORBI_HIDE_sp_free_error_message
KORBI_EXPORT(sp_free_error_message)
#endif

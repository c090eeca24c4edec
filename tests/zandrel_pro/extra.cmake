# The stack dumps name functions through the dynamic symbol table: export
# the test's own functions so that the dumps can be checked for them.
set_target_properties(zandrel_pro_tst_freeze_watchdog PROPERTIES ENABLE_EXPORTS ON)

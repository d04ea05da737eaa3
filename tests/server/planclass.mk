# Links tests/server/planclass.cpp with the scheduler's own objects, as the
# server's sched/Makefile builds its cgi, its main() left out (sched_main.cpp
# compiled again with PLAN_CLASS_TEST, BOINC's switch for this).  Read after
# that Makefile:
#   make -C SERVER/sched -f Makefile -f planclass.mk OUT=DIR TEST_SRC=DIR DIR/planclass
$(OUT)/sched_main.o: sched_main.cpp
	$(CXXCOMPILE) -DPLAN_CLASS_TEST -c -o $@ $<
$(OUT)/planclass.o: $(TEST_SRC)/planclass.cpp
	$(CXXCOMPILE) -c -o $@ $<
$(OUT)/planclass: $(OUT)/planclass.o $(OUT)/sched_main.o $(filter-out sched_main.$(OBJEXT),$(cgi_OBJECTS))
	$(CXXLINK) $^ $(SERVERLIBS)

/*
 * Holds the single definitions of the globals label/state.h declares extern.
 */
#include "label/state.h"

State S;
void (*ondfssolve)(int) = nullptr;
void (*onhardtree)(const State&) = nullptr;


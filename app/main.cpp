/*
 * Hands the process to appmain, which does not return, so the exit status is set there.
 */
#include "app/driver.h"

int main() { appmain(); }

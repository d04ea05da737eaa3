// The caterpillar stage's own state (label/caterpillar.cpp).
#pragma once

struct CaterpillarScratch {
  int firstleaf = 0;  // the first leaf, fixed by iscaterpillar for labelcaterpillar
};

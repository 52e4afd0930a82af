N10 G1 X-1.5 Y.25 Z+2. F1200 (cut (deep) ) S ; M5

G1 X2 (G4 P9)
G1 X2 ; G4 P9
(open G4
$H
%
[MSG:x] G0 X1

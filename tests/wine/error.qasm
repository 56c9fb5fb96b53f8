; A run-time error in a frame: its box, then the end of the run.
dataid 0x51490E15
section _init
  call main
section main
  wait 200
  switch -1, a
a:

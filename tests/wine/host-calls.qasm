; For wine-host-calls.exe: a picture on the screen, and a section that fails.
dataid 0x51490E16
global layer l
global image im
section _init
  load im, "pic.png"
  prop l, x = 400, y = 300, image = im
  call main
section main
  wait 0
section bad
  switch -1, a
a:

; Saves, loads the save back and writes data files: what it writes must be
; byte for byte what qir-play writes.
dataid 0x51490E14
global int n, loaded
global flo f
global str s
global flg b
global layer l
global image im

section _init
  dataload "loaded.dat", loaded
  if loaded, restored, fresh
fresh:
  call main
restored:
  set b = b

section main
  set n = 41
  set f = 2.5
  set s = "セーブとロード"
  set b = 1
  load im, "pic.png"
  prop l, x = 120, y = 80, z = 5, image = im, alpha = 128
  savegame "first.sav"
  dataload "loaded.dat", loaded
  if loaded, after, before
before:
  set loaded = 1
  datasave "loaded.dat", loaded
  set n = 0
  loadgame "first.sav"
after:
  set n += 1
  datasave "values.dat", n, f, s, b, l, im
  savegame "second.sav"
  quit

; The game that the save and data targets run and that writes their seeds:
; a variable of every type, a message window with text and a backlog, a
; sound playing, images from the pack and from pixels, and a section stack.
dataid 0x5A5A4651

global flg shown
global int count
global flo ratio
global str name
global layer back, face, win, msg
global image day, button, shot
global text msgtext
global sound bgm, click

section _init
  openpack "demo.pac"
  load day, "bg_day.png"
  load button, "button.png"
  load bgm, "bgm.ogg"
  load click, "click.wav"
  prop bgm, loop = 1, volume = 80
  prop back, x = 400, y = 300, z = 100, image = day
  prop face, x = 200, y = 300, z = 50, image = button, clickable = 1, hovercolor = 0xFFE080, angle = 30
  prop win, x = 400, y = 500, z = 20, image = button, alpha = 200
  create msgtext, 360, 80
  prop msgtext, size = 20, color = 0xFFFFFF, edge = 2, edgecolor = 0x202040, speed = 300
  prop msg, x = 400, y = 505, z = 10, image = msgtext
  msgwindow win, msgtext
  grab shot, 64, 48
  set shown = true
  set count = 42
  set ratio = 1.5
  set name = "fuzz"
  play bgm
  call story

section story
  local int step
  textadd none, "first line\n"
  wait 200
  set step = 1
  textadd none, "second line"
  wait 0
  play click
  effect 1, 300, [face], []
  goto again
again:
  set step += 1
  cleartext
  textadd none, "more text"
  wait 0
  goto again

; Called by the seed maker once the game has run a while.
section seeds
  savegame "seed.sav"
  datasave "seed.dat", shown, count, ratio, name, back, face, win, msg, day, button, shot, msgtext, bgm, click

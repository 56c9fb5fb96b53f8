; The bundled demo: a title with two buttons, a short scene with message
; text, a choice, transitions and sound, and a return to the title.
dataid 0x51495244

global layer bg, chara, charb, win, msg, btn1, btn2, cap1, cap2, title
global image day, night, imga, imgb, imgwin, imgbtn
global text msgtext, cap1text, cap2text, titletext
global sound bgm, click
global int answer, round

section _init
  openpack "demo.pac"
  load day, "bg_day.png"
  load night, "bg_night.png"
  load imga, "chara_a.png"
  load imgb, "chara_b.png"
  load imgwin, "msgwin.png"
  load imgbtn, "button.png"
  load bgm, "bgm.ogg"
  load click, "click.wav"
  prop bgm, loop = 1, volume = 80
  prop click, volume = 100

  ; Back to front: background, characters, message window, its text.
  prop bg, x = 400, y = 300, z = 100, image = day, visible = 0
  prop chara, x = 250, y = 300, z = 50, image = imga, visible = 0
  prop charb, x = 560, y = 300, z = 50, image = imgb, visible = 0
  prop win, x = 400, y = 500, z = 20, image = imgwin, alpha = 200, visible = 0
  create msgtext, 720, 150
  prop msgtext, size = 24, color = 0xFFFFFF, edge = 2, edgecolor = 0x202040, speed = 600
  prop msg, x = 400, y = 505, z = 10, image = msgtext, visible = 0
  msgwindow win, msgtext

  ; The title and its two buttons.
  create titletext, 600, 80
  prop titletext, size = 48, color = 0xFFFFF0, edge = 3, edgecolor = 0x303060, align = 1, speed = 0
  prop title, x = 400, y = 180, z = 10, image = titletext, visible = 0
  prop btn1, x = 400, y = 340, z = 15, image = imgbtn, clickable = 1, hovercolor = 0xFFE080, visible = 0
  prop btn2, x = 400, y = 420, z = 15, image = imgbtn, clickable = 1, hovercolor = 0xFFE080, visible = 0
  create cap1text, 300, 40
  create cap2text, 300, 40
  prop cap1text, size = 24, color = 0xFFFFFF, align = 1, speed = 0
  prop cap2text, size = 24, color = 0xFFFFFF, align = 1, speed = 0
  prop cap1, x = 400, y = 342, z = 12, image = cap1text, visible = 0
  prop cap2, x = 400, y = 422, z = 12, image = cap2text, visible = 0
  set round = 0
  ; _init runs again when a game is loaded, before the saved sections come
  ; back above what it started: so it only sets up, and the game begins in
  ; a section that first hands the frame back.
  call start

section start
  wait 1
  change title_screen

section title_screen
  ; The buttons stand in the middle of the title.
  prop btn1, y = 340
  prop cap1, y = 342
  prop btn2, y = 420
  prop cap2, y = 422
  text titletext, "QIR デモ"
  text cap1text, "はじめる"
  text cap2text, "おわる"
  effect 1, 600, [bg, title], []
  effect 1, 300, [btn1, cap1, btn2, cap2], []
  play bgm
  choice answer, btn1, btn2
  play click
  effect 0, 400, [btn1, cap1, btn2, cap2, title], []
  if answer == 1, leave, story
leave:
  stop bgm
  effect 0, 800, [bg], []
  quit
story:
  ; A called section runs again in the frame of its call, so the scene
  ; begins with text, which holds it, and its curtain rises here.
  effect 1, 400, [win, msg], []
  effect 1, 500, [chara], []
  call scene
  change title_screen

section scene
  set round += 1
  ; A line feed moves the pen when the next glyph comes: text that goes on
  ; on a new line begins with it.
  textadd none, "ようこそ、QIR のデモへ。"
  wait 0
  textadd none, "\nこのエンジンは、画像とメッセージと音を、\nスクリプトの命令で動かします。"
  wait 0
  cleartext
  textadd none, "夜にしてみましょうか？"
  wait 0
  effect 2, 1000, [bg], [night]
  effect 4, 500, [charb], []
  cleartext
  textadd none, "もう一人来ました。ここで選んでください。"
  ; Above the message window, which stays readable.
  prop btn1, y = 200
  prop cap1, y = 202
  prop btn2, y = 280
  prop cap2, y = 282
  text cap1text, "もう一度"
  text cap2text, "タイトルへ"
  effect 1, 300, [btn1, cap1, btn2, cap2], []
  choice answer, btn1, btn2
  play click
  effect 0, 300, [btn1, cap1, btn2, cap2], []
  cleartext
  if answer == 0, once_more, finish
once_more:
  textadd none, "では、もう一度朝から。"
  wait 0
  effect 3, 500, [charb], []
  effect 2, 800, [bg], [day]
  cleartext
  textadd none, "朝に戻りました。クリックでタイトルへ戻ります。"
  wait 0
finish:
  cleartext
  effect 0, 500, [chara, charb, win, msg], []
  effect 2, 10, [bg], [day]
  return

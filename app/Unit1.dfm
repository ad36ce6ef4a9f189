object Form1: TForm1
  Caption = 'Kestrune v2.0 - Demo Basic v1.5'
  ClientHeight = 452
  ClientWidth = 519
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  object Bevel1: TBevel
    Left = 328
    Top = 8
    Width = 10
    Height = 417
    Shape = bsRightLine
    Style = bsLowered
  end
  object Label3: TLabel
    Left = 352
    Top = 16
    Width = 121
    Height = 13
    Caption = 'Example of features :'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentFont = False
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 433
    Width = 519
    Height = 19
    Align = alBottom
  end
  object BitBtn1: TBitBtn
    Left = 16
    Top = 400
    Width = 75
    Height = 25
    Caption = 'Quit Demo'
    TabOrder = 0
    OnClick = BitBtn1Click
  end
  object GroupBox4: TGroupBox
    Left = 352
    Top = 48
    Width = 129
    Height = 73
    Caption = 'Trial Options'
    TabOrder = 1
    object CheckBox1: TCheckBox
      Left = 8
      Top = 16
      Width = 105
      Height = 17
      Caption = 'Trial CheckBox1'
      TabOrder = 0
      OnClick = CheckBox1Click
    end
    object Button1: TButton
      Left = 8
      Top = 40
      Width = 75
      Height = 25
      Caption = 'Trial Button1'
      TabOrder = 1
      OnClick = Button1Click
    end
  end
  object GroupBox5: TGroupBox
    Left = 352
    Top = 144
    Width = 129
    Height = 89
    Caption = 'Full Options'
    TabOrder = 2
    object CheckBox2: TCheckBox
      Left = 8
      Top = 24
      Width = 97
      Height = 17
      Caption = 'Full CheckBox2'
      TabOrder = 0
      OnClick = CheckBox2Click
    end
    object Button2: TButton
      Left = 8
      Top = 48
      Width = 97
      Height = 25
      Caption = 'Full Button2'
      TabOrder = 1
      OnClick = Button2Click
    end
  end
end
